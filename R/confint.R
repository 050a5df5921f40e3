# confint.R: confidence intervals for the parameters of a fit, Wald's on
# scales that keep them in range (log for rates, logit for probabilities),
# or from the profile of the exact log-likelihood.

confint.coxfit <- function(object, parm, level = 0.95, method = c("wald", "profile"), ...) {
  call <- sys.call()
  method <- match.arg(method)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    fail("'level' must be a number between 0 and 1", call)
  est <- coef(object)
  names_all <- names(est)
  if (missing(parm)) {
    parm <- names_all
  } else if (is.numeric(parm)) {
    if (anyNA(parm) || any(parm < 1 | parm > length(est) | parm != trunc(parm)))
      fail(sprintf("'parm' must name parameters (%s) or number them from 1 to %d",
                   paste(names_all, collapse = ", "), length(est)), call)
    parm <- names_all[parm]
  } else if (!is.character(parm) || !all(parm %in% names_all)) {
    fail(sprintf("'parm' must name parameters among %s", paste(names_all, collapse = ", ")), call)
  }
  a <- (1 - level) / 2
  ci <- matrix(NA_real_, length(parm), 2L,
               dimnames = list(parm, paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE,
                                                  digits = 3L), "%")))
  if (method == "wald") {
    z <- stats::qnorm(1 - a)
    se <- sqrt(pmax(diag(object$vcov), 0))
    names(se) <- names_all
    for (name in parm) {
      v <- est[[name]]
      s <- se[[name]]
      ci[name, ] <- if (startsWith(name, "prob")) wald_prob(v, s, z) else v * exp(c(-1, 1) * z * s / v)
    }
    return(ci)
  }
  prof <- profile_setup(object)
  for (name in parm)
    ci[name, ] <- profile_limits(prof, name, level)
  if (isTRUE(prof$env$higher))
    warning(simpleWarning(sprintf("the profile reached a log-likelihood %.6g above the fit's: the fit is not at the maximum",
                                  prof$env$gain), call))
  ci
}

# A probability's Wald interval on the logit scale; at 0 or 1 (a single
# phase, or a bound the fit holds) the interval is the point itself when
# its standard error is 0, and unknown where the fit holds it at a bound.
wald_prob <- function(p, s, z) {
  if (is.na(s))
    return(c(NA_real_, NA_real_))
  if (s == 0 || p <= 0 || p >= 1)
    return(c(p, p))
  stats::plogis(stats::qlogis(p) + c(-1, 1) * z * s / (p * (1 - p)))
}

# What the profiles need: the fit's data prepared as fitcox prepares them,
# its parameters on the unit scale, the maximum log-likelihood, and a place
# for the warm starts.
profile_setup <- function(object) {
  a <- rows_data(fit_rows(object))
  d <- fit_data(a$x, a$weights, a$censored, NULL)
  d$threads <- fit_threads(NULL, NULL)
  prob <- object$prob
  rate <- object$rate * d$scale
  env <- new.env(parent = emptyenv())
  env$higher <- FALSE
  env$gain <- 0
  list(d = d, prob = prob, rate = rate, pn = object$pn, scale = d$scale,
       loglik = fit_loglik(d, prob, rate, stepped = FALSE), vcov = object$vcov, env = env)
}

# The limits of the profile interval of parameter `name`: where the profile
# log-likelihood has dropped by qchisq(level, 1) / 2 from the maximum, found
# on the log scale of a rate or the logit scale of a probability, outwards
# from the estimate in steps of its standard error; a limit at a bound of
# the parameter (0 or 1 for a probability, 0 or Inf for a rate) where the
# profile stays above the drop up to it (for a rate: up to e^25 times or
# e^-25 times the estimate).
profile_limits <- function(prof, name, level) {
  is_prob <- startsWith(name, "prob")
  j <- as.integer(sub("^(prob|rate)", "", name))
  pn <- prof$pn
  if (is_prob && pn == 1L)
    return(c(1, 1))
  drop <- stats::qchisq(level, 1L) / 2
  est <- if (is_prob) prof$prob[j] else prof$rate[j]
  V <- prof$vcov[name, name]
  if (is_prob) {
    to_u <- function(v) stats::qlogis(v)
    from_u <- function(u) stats::plogis(u)
    u0 <- to_u(min(max(est, 1e-8), 1 - 1e-8))
    step <- if (is.finite(V) && V > 0) sqrt(V) / (est * (1 - est)) else 1
    ends <- c(0, 1)
  } else {
    to_u <- log
    from_u <- exp
    u0 <- log(est)
    # The rate's variance is on the data's scale; its relative size is not.
    step <- if (is.finite(V) && V > 0) sqrt(V) / (est / prof$scale) else 0.5
    ends <- c(0, Inf)
  }
  step <- min(max(step, 1e-3), 5)
  deficit <- function(v) prof$loglik - profile_loglik(prof, is_prob, j, v) - drop
  out <- c(NA_real_, NA_real_)
  for (side in 1:2) {
    sgn <- if (side == 1L) -1 else 1
    prof$env$warm <- NULL
    # A probability's bound itself: the profile there is a Coxian too.
    if (is_prob && deficit(ends[side]) <= 0) {
      out[side] <- ends[side]
      next
    }
    inner <- u0
    found <- FALSE
    k <- 1
    while (k <= 2^12) {
      u <- u0 + sgn * k * step
      if (!is_prob && abs(u - u0) > 25 || is_prob && abs(u) > 40)
        break
      if (deficit(from_u(u)) > 0) {
        found <- TRUE
        break
      }
      inner <- u
      k <- 2 * k
    }
    if (!found) {
      out[side] <- ends[side]
      next
    }
    r <- stats::uniroot(function(u) deficit(from_u(u)), sort(c(inner, u)), tol = 1e-9)
    out[side] <- from_u(r$root)
  }
  if (!is_prob)
    out <- out / prof$scale
  out
}

# The profile log-likelihood (on the unit scale) with prob[j] or rate[j]
# held at v and the others maximised, in the canonical form: rates in
# decreasing order. The others are parameterised as the fitter's are: the
# increments of the log rates, each at least 0, and the probabilities of
# stopping after a phase once it is reached. The maximum is the better of
# the runs from the fit and from the last profile point.
profile_loglik <- function(prof, is_prob, j, v) {
  d <- prof$d
  pn <- prof$pn
  N <- d$nobs
  map <- if (is_prob) profile_map_prob(pn, j, v) else profile_map_rate(pn, j, v)
  value <- function(theta) {
    cx <- map$coxian(theta)
    l <- fit_loglik(d, cx$prob, cx$rate, stepped = FALSE)
    if (is.finite(l)) -l / N else Inf
  }
  gradient <- function(theta) {
    cx <- map$coxian(theta)
    g <- map$gradient(fit_loglik(d, cx$prob, cx$rate, TRUE, stepped = FALSE)[-1L], cx)
    g <- -g / N
    g[!is.finite(g)] <- 0
    g
  }
  starts <- list(map$theta(prof$prob, prof$rate))
  if (!is.null(prof$env$warm) && length(prof$env$warm) == length(starts[[1L]]))
    starts <- c(starts, list(prof$env$warm))
  best <- NULL
  for (s in starts) {
    if (!length(s)) {
      best <- list(par = s, objective = value(s))
      break
    }
    r <- tryCatch(stats::nlminb(pmin(pmax(s, map$lower), map$upper), value, gradient,
                                lower = map$lower, upper = map$upper,
                                control = list(iter.max = 300L, eval.max = 600L, rel.tol = 1e-12)),
                  error = function(e) NULL)
    if (!is.null(r) && (is.null(best) || r$objective < best$objective))
      best <- r
  }
  prof$env$warm <- best$par
  l <- -best$objective * N
  if (l > prof$loglik + 1e-6 * (1 + abs(prof$loglik))) {
    prof$env$higher <- TRUE
    prof$env$gain <- max(prof$env$gain, l - prof$loglik)
  }
  l
}

# The probabilities of stopping after each phase once it is reached, h, of
# the probabilities q, and back, with the gradient over h[-m] of a function
# whose gradient over q is gq.
stop_h <- function(q) pmin(pmax(stop_given_reached(q)[-length(q)], 0), 1 - 1e-10)

h_prob <- function(h) {
  m <- length(h) + 1L
  h <- c(h, 1)
  reach <- cumprod(c(1, 1 - h[-m]))
  list(q = reach * h, h = h, reach = reach)
}

h_gradient <- function(gq, hp) {
  m <- length(gq)
  if (m < 2L)
    return(numeric(0))
  later <- rev(cumsum(rev(gq * hp$q)))
  k <- seq_len(m - 1L)
  hp$reach[k] * gq[k] - later[k + 1L] / (1 - hp$h[k])
}

# rate[j] held at v: theta = (increments of the log rates, h). The
# increments may reach beyond the fitter's bound, so that a rate held far
# from the others (up to e^25 times the estimate) does not drag them along.
inc_max <- 80

profile_map_rate <- function(pn, j, v) {
  nin <- pn - 1L
  coxian <- function(theta) {
    inc <- theta[seq_len(nin)]
    lr <- numeric(pn)
    lr[j] <- log(v)
    for (i in rev(seq_len(j - 1L)))
      lr[i] <- lr[i + 1L] + inc[i]
    for (i in seq_len(pn - j) + j)
      lr[i] <- lr[i - 1L] - inc[i - 1L]
    hp <- h_prob(theta[nin + seq_len(pn - 1L)])
    list(prob = hp$q, rate = exp(lr), hp = hp)
  }
  gradient <- function(g, cx) {
    glr <- g[pn + seq_len(pn)] * cx$rate
    ginc <- numeric(nin)
    for (m in seq_len(nin))
      ginc[m] <- if (m < j) sum(glr[seq_len(m)]) else -sum(glr[(m + 1L):pn])
    c(ginc, h_gradient(g[seq_len(pn)], cx$hp))
  }
  theta <- function(prob, rate) {
    lr <- log(rate)
    c(pmin(pmax(lr[-pn] - lr[-1L], 0), inc_max), stop_h(prob))
  }
  list(coxian = coxian, gradient = gradient, theta = theta,
       lower = rep(0, 2L * (pn - 1L)), upper = c(rep(inc_max, nin), rep(1 - 1e-10, pn - 1L)))
}

# prob[j] held at v: theta = (log rate[pn], increments of the log rates, h
# of the other phases' probabilities over their sum 1 - v).
profile_map_prob <- function(pn, j, v) {
  others <- setdiff(seq_len(pn), j)
  nh <- length(others) - 1L
  b <- theta_bounds(pn)
  coxian <- function(theta) {
    inc <- theta[seq_len(pn - 1L) + 1L]
    lr <- theta[1L] + rev(cumsum(rev(c(inc, 0))))
    hp <- h_prob(theta[pn + seq_len(nh)])
    prob <- numeric(pn)
    prob[j] <- v
    prob[others] <- (1 - v) * hp$q
    list(prob = prob, rate = exp(lr), hp = hp)
  }
  gradient <- function(g, cx) {
    glr <- g[pn + seq_len(pn)] * cx$rate
    c(sum(glr), cumsum(glr)[seq_len(pn - 1L)], h_gradient((1 - v) * g[others], cx$hp))
  }
  theta <- function(prob, rate) {
    lr <- log(rate)
    rest <- prob[others]
    q <- if (sum(rest) > 0) rest / sum(rest) else rep(1 / length(rest), length(rest))
    c(lr[pn], pmin(pmax(lr[-pn] - lr[-1L], 0), 36), stop_h(q))
  }
  list(coxian = coxian, gradient = gradient, theta = theta,
       lower = c(b$lower[seq_len(pn)], rep(0, nh)),
       upper = c(b$upper[seq_len(pn)], rep(1 - 1e-10, nh)))
}
