# predict.R: what a fitted Coxian implies (survival, distribution function,
# density, hazard, cumulative hazard, quantiles, mean) with standard errors
# by the delta method and intervals, pointwise or simultaneous over the
# times.
#
# The derivatives are exact. A Coxian with stopping probabilities prob and
# rates rate has the density f = sum_k prob[k] g_k, where g_k is the density
# of the chain of phases 1..k (the Coxian that stops after phase k), and so
# d f / d prob[k] = g_k. The chain's Laplace transform is the product of
# rate[i] / (s + rate[i]), and
#   d/d rate[j] rate[j] / (s + rate[j]) = (L_j - L_j^2) / rate[j],
# so d g_k / d rate[j] = (g_k - g_k^{+j}) / rate[j] for j <= k, where g_k^{+j}
# is the density of the chain with phase j doubled. Summed over k >= j:
#   d f / d rate[j] = (sum_{k >= j} prob[k] g_k - reach[j] f^{+j}) / rate[j],
# with reach[j] = sum_{k >= j} prob[k] and f^{+j} the Coxian with phase j
# doubled and the stopping probabilities of phases before j moved to the
# others. The same holds for F and S, which are integrals of f. Every chain
# is evaluated on the log scale in one call of the engine over all times, and
# the derivatives are formed as ratios to the Coxian's own value, so that they
# stay exact where the values underflow. F's derivatives come from the lower
# tail where F < 1/2 and from S's in the upper tail, so that neither is a
# difference of numbers close to 1.
#
# The covariance vcov(fit) is over all of prob and rate, its probability
# block the image of the free probabilities (the reference phase's
# probability is minus the sum of the others): g' V g with the gradient g
# over all of prob and rate is exactly the delta method's variance in the
# free parameters. Parameters the fit holds at a bound (NA rows) count as
# fixed, or with held = "freed" enter through the information with them
# freed (freed_vcov).

predict.coxfit <- function(object, newdata = NULL,
                           type = c("survival", "cdf", "density", "hazard", "cumhaz", "quantile", "mean"),
                           times = NULL, p = NULL, se.fit = FALSE, level = 0.95,
                           interval = c("none", "delta", "bootstrap", "profile"), boot = NULL,
                           band = c("pointwise", "simultaneous"),
                           boot_type = c("percentile", "bca", "t"), held = c("fixed", "freed"), ...) {
  call <- sys.call()
  type <- match.arg(type)
  interval <- match.arg(interval)
  band <- match.arg(band)
  boot_type <- match.arg(boot_type)
  held <- match.arg(held)
  check_flags(list(se.fit = se.fit), call)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    fail("'level' must be a number between 0 and 1", call)
  at <- predict_points(object, newdata, type, times, p, call)
  if (held == "freed")
    object$vcov <- freed_vcov(object)
  if (interval == "bootstrap") {
    if (is.null(boot))
      fail("interval = \"bootstrap\" needs 'boot', the refits of boot_coxfit(fit)", call)
    if (!inherits(boot, "coxboot"))
      fail("'boot' must be the result of boot_coxfit()", call)
    if (!identical(boot$fit$prob, object$prob) || !identical(boot$fit$rate, object$rate))
      fail("'boot' holds the refits of another fit", call)
  } else if (!is.null(boot) && interval == "none") {
    interval <- "bootstrap"
  }
  if (band == "simultaneous" && interval == "none")
    fail("band = \"simultaneous\" needs interval = \"delta\" or \"bootstrap\"", call)
  if (band == "simultaneous" && interval == "profile")
    fail("band = \"simultaneous\" needs interval = \"delta\" or \"bootstrap\"; profile intervals are pointwise", call)
  if (band == "simultaneous" && interval == "bootstrap" && boot_type != "percentile")
    fail("band = \"simultaneous\" takes boot_type = \"percentile\"; BCa and studentized intervals are pointwise",
         call)
  if (boot_type == "t" && interval == "bootstrap" && is.null(boot$vcov))
    fail("boot_type = \"t\" needs the refits' covariances: refit with this version's boot_coxfit()", call)
  if (band == "simultaneous" && type %in% c("quantile", "mean"))
    fail("band = \"simultaneous\" is for curves over 'times', not for quantiles or the mean", call)

  prob <- object$prob
  rate <- object$rate
  q <- derived_quantity(type, at, prob, rate,
                        gradient = interval %in% c("delta", "profile") || se.fit && interval != "bootstrap" ||
                          interval == "bootstrap" && boot_type != "percentile")
  out <- if (type == "quantile") data.frame(p = at) else if (type == "mean") data.frame(row.names = 1L) else
    data.frame(time = at)
  out$estimate <- q$estimate
  if (interval == "bootstrap") {
    b <- boot_quantity(type, at, boot)
    if (se.fit)
      out$se <- apply(b, 2L, stats::sd)
    lim <- switch(boot_type,
                  percentile = boot_limits(q, b, level, band, type, at, boot),
                  bca = bca_limits(q, b, level, bca_acceleration(object, q)),
                  t = t_limits(q, delta_se(object, q), level, type, at, boot))
    out$lower <- lim$lower
    out$upper <- lim$upper
    attr(out, "replicates") <- if (boot_type == "t") attr(lim, "studentized") else nrow(b)
    if (band == "simultaneous")
      attr(out, "critical") <- lim$critical
  } else if (se.fit || interval %in% c("delta", "profile")) {
    V <- object$vcov
    V[is.na(V)] <- 0
    if (all(is.na(object$vcov))) {
      V[] <- NA
      if (se.fit || interval == "delta")
        warning(simpleWarning("the fit's covariance is unknown (its observed information is not positive definite), so there are no delta-method standard errors: use interval = \"bootstrap\" with boot_coxfit()",
                              call))
    }
    # The variance on the scale of the interval, and the standard error of
    # the quantity itself: est * se on the log scale, S H se on log H for S
    # and F (d S = -S d H).
    su <- delta_se(object, q)
    scale_se <- switch(q$scale, log = abs(q$estimate), cloglog = q$S * q$H)
    if (se.fit)
      out$se <- scale_se * su
    if (interval == "delta") {
      z <- if (band == "simultaneous") sup_t_critical(q$gradient, su, V, level) else
        stats::qnorm(1 - (1 - level) / 2)
      lim <- scale_limits(q, q$u - z * su, q$u + z * su)
      out$lower <- lim$lower
      out$upper <- lim$upper
      if (band == "simultaneous")
        attr(out, "critical") <- z
    }
    if (interval == "profile") {
      lim <- profile_intervals(object, type, at, q, su, level, call)
      out$lower <- lim$lower
      out$upper <- lim$upper
    }
  }
  attr(out, "type") <- type
  attr(out, "level") <- if (interval != "none") level
  attr(out, "interval") <- interval
  attr(out, "band") <- if (interval != "none") band
  attr(out, "boot_type") <- if (interval == "bootstrap") boot_type
  out
}

# The delta method's standard error of the transformed value q$u, with the
# parameters the fit holds at a bound counted as fixed; NA where the fit has
# no covariance.
delta_se <- function(object, q) {
  V <- object$vcov
  none <- all(is.na(V))
  V[is.na(V)] <- if (none) NA else 0
  su <- sqrt(pmax(rowSums((q$gradient %*% V) * q$gradient), 0))
  su[q$degenerate] <- 0
  su
}

# The times (or probabilities) to predict at, from newdata, times or p;
# the data's distinct times by default, and the quartiles for quantiles.
predict_points <- function(object, newdata, type, times, p, call) {
  if (type == "mean") {
    if (!is.null(times) || !is.null(p) || !is.null(newdata))
      fail("type = \"mean\" takes no 'times', 'p' or 'newdata'", call)
    return(NA_real_)
  }
  name <- if (type == "quantile") "p" else "times"
  given <- if (type == "quantile") p else times
  other <- if (type == "quantile") times else p
  if (!is.null(other))
    fail(sprintf("type = \"%s\" takes '%s', not '%s'", type, name,
                 if (type == "quantile") "times" else "p"), call)
  if (!is.null(newdata)) {
    if (!is.null(given))
      fail(sprintf("give either 'newdata' or '%s', not both", name), call)
    col <- if (type == "quantile") "p" else "time"
    if (!is.list(newdata) || is.null(newdata[[col]]))
      fail(sprintf("'newdata' must be a data frame with a column '%s'", col), call)
    given <- newdata[[col]]
  }
  if (is.null(given))
    given <- if (type == "quantile") c(0.25, 0.5, 0.75) else sort(unique(object$data$time))
  if (!is.numeric(given) || !length(given) || anyNA(given))
    fail(sprintf("'%s' must be a non-empty numeric vector without NA", name), call)
  if (type == "quantile") {
    if (any(given <= 0 | given >= 1))
      fail("'p' must lie strictly between 0 and 1", call)
  } else if (any(given < 0 | given == Inf)) {
    fail("'times' must be non-negative and finite", call)
  }
  as.double(given)
}

# The values of fun (dcox or pcox with its arguments ..., on the log scale)
# of the rows of (P, R) at the times x, by one call of the engine: a matrix
# with a row for each row of P and a column for each time.
chain_logs <- function(x, P, R, fun, ...) {
  m <- nrow(P)
  matrix(fun(rep(x, each = m), P, R, ...), m)
}

# The chains whose values give the derivatives of a Coxian: the Coxian
# itself (row 1), the chains that stop after phase k (rows 1 + k), and the
# Coxian with phase j doubled for each reachable phase j (rows after those),
# padded to pn + 1 phases with probability 0.
derivative_chains <- function(prob, rate) {
  pn <- length(rate)
  reach <- rev(cumsum(rev(prob)))
  doubled <- which(reach > 0)
  m <- 1L + pn + length(doubled)
  P <- matrix(0, m, pn + 1L)
  R <- matrix(1, m, pn + 1L)
  P[1L, seq_len(pn)] <- prob
  R[1L, seq_len(pn)] <- rate
  for (k in seq_len(pn)) {
    P[1L + k, k] <- 1
    R[1L + k, seq_len(pn)] <- rate
  }
  for (i in seq_along(doubled)) {
    j <- doubled[i]
    P[1L + pn + i, ] <- c(rep(0, j), prob[j:pn]) / reach[j]
    R[1L + pn + i, ] <- c(rate[seq_len(j)], rate[j:pn])
  }
  list(P = P, R = R, reach = reach, doubled = doubled)
}

# The derivatives over (prob, rate) of a quantity that is linear in the
# chains' values, relative to the Coxian's own value: lv holds the logs of
# the values of the chains of derivative_chains (rows) at the times
# (columns). Returns a matrix with a row for each time.
relative_derivatives <- function(lv, ch, prob, rate) {
  pn <- length(rate)
  own <- lv[1L, ]
  # Where the Coxian's value is 0 (F at time 0) its derivatives are too.
  zero <- own == -Inf
  ratio <- function(rows) {
    r <- exp(sweep(lv[rows, , drop = FALSE], 2L, own))
    r[, zero] <- 0
    r
  }
  g <- ratio(1L + seq_len(pn))                       # pn x T: value of chain k / value
  G <- matrix(0, length(own), 2L * pn)
  G[, seq_len(pn)] <- t(g)
  if (length(ch$doubled)) {
    tail_sum <- g * prob                              # row j: sum over k >= j
    for (k in rev(seq_len(pn - 1L)))
      tail_sum[k, ] <- tail_sum[k + 1L, ] + tail_sum[k, ]
    b <- ratio(1L + pn + seq_along(ch$doubled))
    j <- ch$doubled
    dr <- (tail_sum[j, , drop = FALSE] - ch$reach[j] * b) / rate[j]
    G[, pn + j] <- t(dr)
  }
  G
}

# The quantity of the given type at the points `at`, with (when gradient)
# the gradient of its transformed value u over (prob, rate) and what the
# limits need: scale "log" (u = log value) or "cloglog" (u = log H, for S
# and F); degenerate marks points where the value cannot vary (S = 1 at
# time 0).
derived_quantity <- function(type, at, prob, rate, gradient = TRUE) {
  pn <- length(rate)
  if (type == "mean") {
    est <- mcox(1, prob, rate)
    out <- list(estimate = est, scale = "log", type = type, u = log(est), degenerate = FALSE)
    if (gradient) {
      reach <- rev(cumsum(rev(prob)))
      g <- c(cumsum(1 / rate), -reach / rate^2)
      out$gradient <- matrix(g / est, 1L)
    }
    return(out)
  }
  x <- if (type == "quantile") qcox(at, prob, rate) else at
  est <- if (type == "quantile") x else quantity_of_coxian(type, x, prob, rate)
  scale <- if (type %in% c("survival", "cdf")) "cloglog" else "log"
  out <- list(estimate = est, scale = scale, type = type)
  H <- Hcox(x, prob, rate)
  if (scale == "cloglog") {
    out$H <- H
    out$S <- exp(-H)
    out$u <- log(H)
    out$degenerate <- H == 0
  } else {
    out$u <- log(est)
    out$degenerate <- est == 0
  }
  if (!gradient)
    return(out)
  ch <- derivative_chains(prob, rate)
  # Each chain's value is taken only where it is used: d F relative to S
  # from the lower tail as F / S times d F / F where F < 1/2, else from the
  # upper tail as -d S / S (this is d H); the chains' densities only for
  # the density and the hazard, the Coxian's own density for a quantile.
  logF <- pcox(x, prob, rate, log.p = TRUE)
  logS <- -H
  lowF <- logF < log(0.5)
  dH <- matrix(0, length(x), 2L * pn)
  if (any(lowF)) {
    lv <- chain_logs(x[lowF], ch$P, ch$R, pcox, log.p = TRUE)
    Gl <- relative_derivatives(lv, ch, prob, rate)
    dH[lowF, ] <- Gl * exp(logF[lowF] - logS[lowF])
  }
  if (any(!lowF)) {
    lv <- chain_logs(x[!lowF], ch$P, ch$R, pcox, lower.tail = FALSE, log.p = TRUE)
    dH[!lowF, ] <- -relative_derivatives(lv, ch, prob, rate)
  }
  if (type %in% c("density", "hazard"))
    dlogf <- relative_derivatives(chain_logs(x, ch$P, ch$R, dcox, log = TRUE), ch, prob, rate)
  if (type == "quantile")
    logf <- dcox(x, prob, rate, log = TRUE)
  out$gradient <- switch(type,
                         survival = , cdf = , cumhaz = dH / H,
                         density = dlogf,
                         hazard = dlogf + dH,
                         # q solves F(q) = p: d q = -d F / f, with d F = S d H.
                         quantile = -(dH * exp(logS - logf)) / x)
  out$gradient[out$degenerate, ] <- 0
  out
}

# The limits of a quantity from limits (ul, uh) of its transformed value.
scale_limits <- function(q, ul, uh) {
  if (q$scale == "log") {
    lower <- exp(ul)
    upper <- exp(uh)
  } else {
    # S = exp(-H): a larger H is a smaller S; F = 1 - S, without cancellation.
    lower_H <- exp(ul)
    upper_H <- exp(uh)
    lower <- exp(-upper_H)
    upper <- exp(-lower_H)
    if (q$type == "cdf") {
      lower <- -expm1(-lower_H)
      upper <- -expm1(-upper_H)
    }
  }
  d <- q$degenerate
  lower[d] <- q$estimate[d]
  upper[d] <- q$estimate[d]
  list(lower = lower, upper = upper)
}

# The critical value of a simultaneous band over the times: the level
# quantile of the largest standardised deviation, max_t |g_t' Z| / se_t,
# with Z drawn from the normal approximation N(0, V) of the estimates. The
# draws come from a stream of their own, so that the band is the same at
# every call and the session's random numbers are left as they were.
sup_t_critical <- function(G, su, V, level, draws = 10000L) {
  ok <- su > 0 & is.finite(su)
  if (!any(ok))
    return(stats::qnorm(1 - (1 - level) / 2))
  e <- eigen((V + t(V)) / 2, symmetric = TRUE)
  L <- e$vectors %*% diag(sqrt(pmax(e$values, 0)), nrow(V))
  GL <- (G[ok, , drop = FALSE] %*% L) / su[ok]
  Z <- with_stream(20270102L, matrix(stats::rnorm(draws * ncol(L)), ncol(L)))
  # The largest deviation of each draw, a block of draws at a time.
  top <- numeric(draws)
  for (first in seq(1L, draws, by = 1000L)) {
    i <- first:min(draws, first + 999L)
    top[i] <- apply(abs(GL %*% Z[, i, drop = FALSE]), 2L, max)
  }
  unname(stats::quantile(top, level, type = 1L))
}

# Evaluates expr with the random number generator set to a seed of its own,
# restoring the session's generator and state afterwards.
with_stream <- function(seed, expr, kind = "Mersenne-Twister") {
  saved <- save_rng()
  on.exit(restore_rng(saved))
  RNGkind(kind, "Inversion", "Rejection")
  set.seed(seed)
  expr
}

save_rng <- function() {
  list(kind = RNGkind(),
       seed = if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
         get(".Random.seed", envir = globalenv(), inherits = FALSE))
}

restore_rng <- function(saved) {
  RNGkind(saved$kind[1L], saved$kind[2L], saved$kind[3L])
  if (is.null(saved$seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
      rm(".Random.seed", envir = globalenv())
  } else {
    assign(".Random.seed", saved$seed, envir = globalenv())
  }
}

# One quantity of the Coxian(s) (prob, rate) at x: S, F, f, h, H, or the
# quantile at probability x.
quantity_of_coxian <- function(type, x, prob, rate) {
  switch(type,
         survival = pcox(x, prob, rate, lower.tail = FALSE),
         cdf = pcox(x, prob, rate),
         density = dcox(x, prob, rate),
         hazard = hcox(x, prob, rate),
         cumhaz = Hcox(x, prob, rate),
         quantile = qcox(x, prob, rate))
}

# The covariance with the parameters that the fit holds at a bound freed:
# the inverse of the observed information over every identified free
# direction at the fit, as if the estimate were inside the parameter space
# (the Wald approach with the unrestricted information at a boundary
# estimate). A probability held at 0 is freed where its phase is reached
# and the chain goes on beyond it, the last rate held at the fitter's lower
# bound is freed too; rates of phases the chain cannot reach stay out, as
# the likelihood does not depend on them. The information is the central
# difference of the exact gradient, one-sided (inwards) in a probability
# at 0. Where it is not positive definite, or nothing is held, vcov(fit)
# is returned as it is.
freed_vcov <- function(object) {
  V0 <- object$vcov
  if (!anyNA(V0) || all(is.na(V0)) || inherits(object, "coxreg"))
    return(V0)
  prob <- object$prob
  pn <- length(prob)
  reach <- rev(cumsum(rev(prob)))
  ref <- which.max(prob)
  last <- max(which(reach > 1e-6))
  free_prob <- setdiff(seq_len(last), ref)
  free_rate <- seq_len(last)
  a <- rows_data(fit_rows(object))
  d <- fit_data(a$x, a$weights, a$censored, NULL)
  d$threads <- 1L
  rate <- object$rate * d$scale
  k <- length(free_prob) + length(free_rate)
  phi <- c(prob[free_prob], rate[free_rate])
  grad_phi <- free_gradient(d, prob, rate, ref, free_prob, free_rate)
  pr <- seq_along(free_prob)
  h <- 1e-5 * abs(phi)
  at0 <- pr[phi[pr] <= 1e-6]
  h[at0] <- 1e-6
  inner <- setdiff(pr, at0)
  h[inner] <- pmin(h[inner], 0.5 * phi[inner], 0.5 * prob[ref])
  H <- matrix(0, k, k)
  g0 <- if (length(at0)) grad_phi(phi)
  for (i in seq_len(k)) {
    up <- phi
    up[i] <- up[i] + h[i]
    if (i %in% at0) {
      H[, i] <- (grad_phi(up) - g0) / h[i]
    } else {
      down <- phi
      down[i] <- down[i] - h[i]
      H[, i] <- (grad_phi(up) - grad_phi(down)) / (2 * h[i])
    }
  }
  info <- -(H + t(H)) / 2
  ch <- tryCatch(chol(info), error = function(e) NULL)
  if (is.null(ch))
    return(V0)
  A <- matrix(0, 2L * pn, k)
  A[cbind(free_prob, pr)] <- 1
  A[ref, pr] <- -1
  A[cbind(pn + free_rate, length(free_prob) + seq_along(free_rate))] <- 1
  J <- c(rep(1, pn), rep(1 / d$scale, pn))
  W <- (A %*% chol2inv(ch) %*% t(A)) * outer(J, J)
  held <- pn + setdiff(seq_len(pn), free_rate)
  held <- c(held, setdiff(seq_len(pn), c(free_prob, ref)))
  W[held, ] <- NA
  W[, held] <- NA
  dimnames(W) <- dimnames(V0)
  W
}
