# qcox.R: the quantile function of a Coxian distribution, by inverting pcox.

qcox <- function(p, prob, rate, lower.tail = TRUE, log.p = FALSE, method = c("exact", "closed")) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call)
  closed <- !missing(method) && evaluation_method(method, call) == "closed"
  check_flags(list(lower.tail = lower.tail, log.p = log.p), call)
  check_first(p, "p", call)
  if (!is.null(a$rows))
    return(rows_values(qcox, p, a, call, lower.tail = lower.tail, log.p = log.p,
                       method = if (closed) "closed" else "exact"))
  prob <- a$prob
  rate <- a$rate
  if (closed)
    part <- coxian_part(prob, rate, 2L, call)

  q <- as.double(p)
  ends <- tail_ends(lower.tail, log.p)
  given <- !is.na(q)
  outside <- given & (if (log.p) q > 0 else q < 0 | q > 1)
  if (closed) {
    at_zero <- given & q == ends[1L]
    at_inf <- given & q == ends[2L]
    inner <- given & !outside & !at_zero & !at_inf
    if (any(inner))
      q[inner] <- invert_pcox(q[inner], rate, part, lower.tail, log.p, call)
    q[at_zero] <- 0
    q[at_inf] <- Inf
    q[outside] <- NaN
  } else {
    q <- exact_quantiles(q, prob, rate, lower.tail, log.p, call)
  }
  if (any(outside))
    warning(simpleWarning("NaNs produced", call))
  attributes(q) <- attributes(p)
  q
}

# The exact quantiles at the probabilities p (a double vector, on the scale
# and tail asked for), by the native search: each in a bracket that always
# holds it, with Newton's steps where they shrink it fast and bisection
# otherwise. p outside [0, 1] gives NaN, 0 and 1 the ends of the support.
exact_quantiles <- function(p, prob, rate, lower.tail, log.p, call) {
  q <- .Call(sorvane_quantile, p, prob, rate, lower.tail, log.p)
  if (is.null(q))
    signal_interrupt()
  quantile_failures(q, length(p), call)
}

# Drops the count of quantiles the search could not give (where the engine
# gave no value of the tail), warning of them.
quantile_failures <- function(q, n, call) {
  failed <- attr(q, "failed")
  if (!is.null(failed)) {
    attr(q, "failed") <- NULL
    warning(simpleWarning(sprintf(
      "the distribution function could not be evaluated for %d of %d quantiles; they are NaN",
      as.integer(failed), n), call))
  }
  q
}

# Steps of the closed method's search; it needs about as many as the exact
# one, more where the computed function is flat for want of digits.
closed_quantile_iterations <- 200L

# Relative accuracy to which the quantile is sought; the Newton step that
# meets it is taken, so the result is closer still.
quantile_tolerance <- 1e-12

# The points where pcox, on the given tail and scale, takes the values p, all
# strictly inside (0, 1). Safeguarded Newton iteration on a bracket, as in
# Numerical Recipes' rtsafe, for all points at once.
#
# The bracket comes from the distribution itself: the process lasts at least
# its first phase, and at most the phases up to the last one it can end after,
# a sum that is stochastically below a gamma variable with as many phases at
# the smallest of their rates. Both quantiles are finite for every p inside
# (0, 1). The routine evaluates the rates as separated, and with rounding, so
# its crossing may lie outside these bounds: a little, by the separation, or
# far, where the computed function has no digits left (the lower tail below
# about 1e-19, the upper tail below about 1e-16). The lower end then falls
# back to 0, where the distribution function is 0, and the upper end grows
# until the crossing is passed, or to the largest double when the computed
# function never reaches p.
invert_pcox <- function(p, rate, part, lower.tail, log.p, call) {
  pn <- length(rate)
  prob <- part[seq_len(pn)]
  last <- max(which(prob > 0))
  target <- if (log.p) exp(p) else p
  # pcox at q minus its wanted value at the points i: increasing in q.
  excess <- function(q, i) {
    lower <- coxian_values(2L, q, part, call)
    if (lower.tail) lower - target[i] else target[i] - tail_value(lower, FALSE, FALSE)
  }

  all <- seq_along(p)
  lo <- qexp(p, rate[1L], lower.tail, log.p) / 2
  hi <- 2 * qgamma(p, last, min(rate[seq_len(last)]), lower.tail = lower.tail, log.p = log.p)
  lo[excess(lo, all) > 0] <- 0
  g_hi <- excess(hi, all)
  repeat {
    short <- which(g_hi < 0 & is.finite(16 * hi))
    if (!length(short))
      break
    hi[short] <- 16 * hi[short]
    g_hi[short] <- excess(hi[short], short)
  }

  q <- ifelse(lo > 0, sqrt(lo * hi), hi / 2)
  previous_step <- hi - lo
  active <- all
  # A lower-tail probability that exp() has taken to 0 is met at 0.
  if (lower.tail && any(nothing <- target == 0)) {
    q[nothing] <- 0
    active <- which(!nothing)
  }
  for (i in seq_len(closed_quantile_iterations)) {
    if (!length(active))
      break
    qa <- q[active]
    g <- excess(qa, active)
    f <- coxian_values(1L, qa, part, call)
    below <- g < 0
    lo[active[below]] <- qa[below]
    hi[active[!below]] <- qa[!below]
    l <- lo[active]
    h <- hi[active]
    step <- g / f
    newton <- qa - step
    # Newton's step is taken when it stays inside the bracket and is at most
    # half the previous step; otherwise the bracket is bisected, at the
    # geometric mean while its ends are far apart. A point that hits p
    # exactly is kept.
    take <- is.finite(newton) & newton >= l & newton <= h &
      abs(2 * step) <= previous_step[active]
    mid <- ifelse(l > 0 & h > 4 * l, sqrt(l * h), (l + h) / 2)
    next_q <- ifelse(g == 0, qa, ifelse(take, newton, mid))
    previous_step[active] <- abs(next_q - qa)
    q[active] <- next_q
    # Converged when the bracket is tight, or when Newton's step is tiny at
    # a point where pcox meets p to many digits. The second condition keeps
    # a tiny step from ending the search where the computed function is flat
    # for want of digits while the density is not: there the bracket closes
    # on the crossing instead.
    done <- g == 0 | h - l <= quantile_tolerance * h |
      (abs(next_q - qa) <= quantile_tolerance * next_q & abs(g) <= 1e-8 * target[active])
    active <- active[!done]
  }
  if (length(active))
    warning(simpleWarning(sprintf(
      "the quantile search did not converge at %d of %d points in %d iterations",
      length(active), length(p), closed_quantile_iterations), call))
  q
}
