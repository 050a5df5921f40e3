# fitcox.R: maximum likelihood fits of Coxian distributions to right-
# censored, weighted data.
#
# The likelihood and its gradient are native (src/fit): the chain's phase
# probabilities are propagated from one sorted time to the next as sums of
# non-negative terms, exact to about the rounding unit per step whatever the
# rates. A fitted Coxian often sits at equal or nearly equal rates, where an
# evaluation that loses digits lets the optimiser chase its errors. The
# reported log-likelihood is the exact engine's. The fit works on times
# divided by their mean, so that the rates are of order 1 whatever the
# unit, and the rates are scaled back at the end.
#
# The free parameters describe the canonical form (canonical.R), rates in
# decreasing order:
#   log rate[pn] = a,  log rate[k] = log rate[k+1] + inc[k], inc >= 0,
#   prob[k] = h[k] prod(1 - h[i], i < k), h in [0, 1], h[pn] = 1,
# so that any point of the parameter space is a Coxian in canonical form.
# Equal rates and probabilities 0, where fits often end, are faces of a box
# (inc = 0, h = 0) that the optimiser reaches and leaves in a few steps, and
# near them the parameters stay well scaled.
#
# The optimiser is nlminb: quasi-Newton first, then with the Hessian from
# differences of the exact gradient where that has not converged. A fit of
# pn phases starts from the two best fits of pn - 1 phases, grown in several
# ways, and from an Erlang mixture and a spread chain; the most promising
# are run a few iterations and the best of them to convergence.

fitcox <- function(x, pn, weights = NULL, censored = NULL, start = NULL, control = list()) {
  call <- match.call()
  ctl <- fit_control(control, sys.call())
  d <- fit_data(x, weights, censored, sys.call())
  d$threads <- fit_threads(ctl$threads, sys.call())
  if (missing(pn))
    fail("'pn' must be given: the number of phases, or a vector of them", sys.call())
  if (!is.numeric(pn) || !length(pn) || anyNA(pn) || any(pn < 1) || any(pn != trunc(pn)) ||
      any(pn > 64))
    fail("'pn' must be whole numbers of phases between 1 and 64", sys.call())
  pn <- sort(unique(as.integer(pn)))
  if (!is.null(start)) {
    if (length(pn) != 1L)
      fail("'start' needs a single value of 'pn'", sys.call())
    if (!is.list(start) || is.null(start$prob) || is.null(start$rate))
      fail("'start' must be a list with elements 'prob' and 'rate'", sys.call())
    if (check_coxian(start$prob, start$rate, sys.call()) != pn)
      fail(sprintf("'start' must have %d phases", pn), sys.call())
    start <- canonical_coxian(start$prob, start$rate * d$scale)
  }

  fits <- vector("list", max(pn))
  pool <- list()
  for (k in seq_len(max(pn))) {
    grown <- fit_phases(d, k, pool, if (k == max(pn)) start, ctl)
    fits[[k]] <- grown$fit
    pool <- grown$pool
  }
  fits <- fits[pn]
  # The reported log-likelihood, by the exact engine.
  for (i in seq_along(fits))
    fits[[i]]$loglik <- fit_loglik(d, fits[[i]]$prob, fits[[i]]$rate, stepped = FALSE)
  table <- data.frame(pn = pn,
                      logLik = vapply(fits, function(f) f$loglik, 0) - d$events * log(d$scale),
                      df = 2L * pn - 1L)
  table$AIC <- -2 * table$logLik + 2 * table$df
  table$BIC <- -2 * table$logLik + log(d$nobs) * table$df
  table$converged <- vapply(fits, function(f) f$converged, NA)
  best <- which.min(table$AIC)
  for (i in which(!table$converged))
    warning(simpleWarning(sprintf("fitcox with pn = %d: %s", pn[i], fits[[i]]$message),
                          sys.call()))
  fit_result(fits[[best]], d, call, if (length(pn) > 1L) table)
}

# The control list, with its defaults.
fit_control <- function(control, call) {
  if (!is.list(control))
    fail("'control' must be a list", call)
  defaults <- list(maxit = 500L, reltol = 1e-10, gradtol = 1e-5, starts = 3L,
                   threads = NULL, trace = FALSE)
  unknown <- setdiff(names(control), names(defaults))
  if (length(unknown))
    fail(sprintf("unknown control parameter%s: %s", if (length(unknown) > 1L) "s" else "",
                 paste(unknown, collapse = ", ")), call)
  ctl <- utils::modifyList(defaults, control)
  for (name in c("maxit", "reltol", "gradtol", "starts")) {
    value <- ctl[[name]]
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value <= 0)
      fail(sprintf("control$%s must be a positive number", name), call)
  }
  ctl
}

# Threads for the log-likelihood: control$threads, else the option
# sorvane.threads, else 1; at most what OpenMP has, and at most 2 while the
# package is checked (R CMD check sets _R_CHECK_LIMIT_CORES_).
fit_threads <- function(threads, call) {
  if (is.null(threads))
    threads <- getOption("sorvane.threads", 1L)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 1)
    fail("the number of threads (control$threads or option sorvane.threads) must be a positive number", call)
  threads <- min(as.integer(threads), .Call(sorvane_fit_threads))
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(limit) && !identical(toupper(limit), "FALSE"))
    threads <- min(threads, 2L)
  threads
}

# Lower and upper bounds of the free parameters: log rates within 1e-8 and
# 1e8 of the unit scale, increments of the log rates from 0 (equal rates) to
# 36, conditional stopping probabilities in [0, 1 - 1e-10].
theta_bounds <- function(pn) {
  lower <- c(log(1e-8), rep(0, pn - 1L), rep(0, pn - 1L))
  upper <- c(log(1e8), rep(36, pn - 1L), rep(1 - 1e-10, pn - 1L))
  list(lower = lower, upper = upper)
}

# The free parameters theta = (a, inc, h) of a canonical Coxian, and back:
# h[k] is the probability of stopping after phase k once it is reached.
coxian_theta <- function(prob, rate) {
  pn <- length(rate)
  b <- theta_bounds(pn)
  lr <- log(rate)
  theta <- c(lr[pn], lr[-pn] - lr[-1L], stop_given_reached(prob)[-pn])
  pmin(pmax(theta, b$lower), b$upper)
}

theta_coxian <- function(theta, pn) {
  inc <- theta[seq_len(pn - 1L) + 1L]
  lr <- theta[1L] + rev(cumsum(rev(c(inc, 0))))
  h <- c(theta[seq_len(pn - 1L) + pn], 1)
  reach <- cumprod(c(1, 1 - h[-pn]))
  prob <- reach * h
  list(prob = prob / sum(prob), rate = exp(lr), h = h, reach = reach)
}

# The gradient in theta from the gradient g = (d/dprob, d/drate):
# prob[j] = h[j] reach[j] with reach[j] = prod(1 - h[i], i < j), so
# d prob[k] / d h[k] = reach[k] and d prob[j] / d h[k] = -prob[j] / (1 - h[k])
# for j > k.
theta_gradient <- function(g, cx, pn) {
  gp <- g[seq_len(pn)]
  glr <- g[pn + seq_len(pn)] * cx$rate  # d/dlog rate
  ga <- sum(glr)
  ginc <- cumsum(glr)[seq_len(pn - 1L)]
  later <- rev(cumsum(rev(gp * cx$prob)))  # sum over j >= k of gp[j] prob[j]
  k <- seq_len(pn - 1L)
  gh <- cx$reach[k] * gp[k] - later[k + 1L] / (1 - cx$h[k])
  c(ga, ginc, gh)
}

# One run of the optimiser from the canonical Coxian (prob, rate) on the
# unit scale, for at most maxit iterations. Returns the fit.
fit_run <- function(d, prob, rate, maxit, ctl, newton = FALSE) {
  pn <- length(rate)
  b <- theta_bounds(pn)
  N <- sum(d$wo) + sum(d$wc)
  memo <- new.env(parent = emptyenv())
  evaluate <- function(theta, gradient) {
    if (!is.null(memo$theta) && identical(theta, memo$theta) && (!gradient || !is.null(memo$grad)))
      return(memo)
    cx <- theta_coxian(theta, pn)
    v <- fit_loglik(d, cx$prob, cx$rate, gradient)
    memo$theta <- theta
    memo$value <- v[1L]
    memo$grad <- if (gradient) theta_gradient(v[-1L], cx, pn)
    memo
  }
  objective <- function(theta) {
    v <- evaluate(theta, FALSE)$value
    if (is.finite(v)) -v / N else Inf
  }
  gradient <- function(theta) -evaluate(theta, TRUE)$grad / N
  # The Hessian by forward differences of the exact gradient (backward at an
  # upper bound): Newton's steps need its shape, not its last digits.
  hessian <- function(theta) {
    k <- length(theta)
    g0 <- gradient(theta)
    H <- matrix(0, k, k)
    for (i in seq_len(k)) {
      h <- 1e-6 * max(1, abs(theta[i]))
      if (theta[i] + h > b$upper[i])
        h <- -h
      moved <- theta
      moved[i] <- theta[i] + h
      H[, i] <- (gradient(moved) - g0) / h
    }
    (H + t(H)) / 2
  }
  theta0 <- coxian_theta(prob, rate)
  opt <- suppressWarnings(stats::nlminb(theta0, objective, gradient,
                                        if (newton) hessian, lower = b$lower,
                                        upper = b$upper,
                                        control = list(iter.max = maxit, eval.max = 2 * maxit,
                                                       rel.tol = ctl$reltol,
                                                       trace = if (isTRUE(ctl$trace)) 1L else 0L)))
  cx <- theta_coxian(opt$par, pn)
  m <- evaluate(opt$par, TRUE)
  # The gradient test: the largest derivative of the mean log-likelihood in
  # a free parameter that is not held at one of its bounds.
  g <- m$grad / N
  held <- (opt$par <= b$lower + 1e-8 & g < 0) | (opt$par >= b$upper - 1e-8 & g > 0)
  gmax <- if (any(!held)) max(abs(g[!held])) else 0
  list(prob = cx$prob, rate = cx$rate, loglik = m$value, iterations = opt$iterations,
       gmax = gmax, code = opt$convergence, nlminb = opt$message, pn = pn)
}

# At a fit with a probability at 0 or two equal rates, the first-order
# condition of the maximum: moving probability onto phase k (the derivative
# g_k - sum(prob * g) along prob + h (e_k - prob)) and pulling the rates of
# phases 1..k up from those after them (the derivative of the log-likelihood
# in the increment of log rate[k] over log rate[k+1]) must not raise the
# log-likelihood. Returns the fit moved off the boundary that fails most,
# or NULL when none fails (by more than 1e-6 per observation).
fit_boundary <- function(d, fit) {
  pn <- fit$pn
  p <- fit$prob
  r <- fit$rate
  N <- sum(d$wo) + sum(d$wc)
  g <- fit_loglik(d, p, r, TRUE)[-1L]
  gp <- g[seq_len(pn)]
  slope_prob <- ifelse(p < 1e-6, gp - sum(p * gp), -Inf)
  glr <- g[pn + seq_len(pn)] * r
  slope_rate <- if (pn > 1L)
    ifelse(log(r[-pn]) - log(r[-1L]) < 1e-6, cumsum(glr)[-pn], -Inf) else -Inf
  best <- max(slope_prob, slope_rate)
  if (!(best > 1e-6 * N))
    return(NULL)
  if (max(slope_prob) >= max(slope_rate)) {
    k <- which.max(slope_prob)
    p <- 0.9 * p
    p[k] <- p[k] + 0.1
  } else {
    k <- which.max(slope_rate)
    r[seq_len(k)] <- r[seq_len(k)] * 1.2
  }
  list(prob = p, rate = r)
}

# Starting points for pn phases (canonical, unit scale) from the fit of pn - 1
# phases: a fast phase (3 or 30 times the first rate) put in front; each phase split into two of twice its
# rate; the last phase followed by a slower one. Without a smaller fit, a
# chain of rates spread around pn (the mean is 1 on the unit scale).
fit_starts <- function(pn, previous) {
  floor_prob <- function(p) {
    p <- pmax(p, 1e-3)
    p / sum(p)
  }
  starts <- list()
  spread <- pn * 1.5^(((pn - 1):0) - (pn - 1) / 2)
  starts[[1L]] <- list(prob = floor_prob(c(rep(0.1 / pn, pn - 1L), 1)), rate = spread)
  # Equal probabilities on nearly equal rates with mean 1: a mixture of
  # Erlang distributions of every order up to pn.
  starts[[2L]] <- list(prob = rep(1 / pn, pn), rate = (pn + 1) / 2 * (1 + 0.02 * ((pn - 1):0)))
  if (!is.null(previous)) {
    p <- previous$prob
    r <- previous$rate
    m <- length(r)
    # A short delay in front: the fits of data with few short times often
    # have a fast first phase that is never left early.
    for (speed in c(3, 30))
      starts[[length(starts) + 1L]] <- list(prob = floor_prob(c(0.01, 0.99 * p)),
                                            rate = c(speed * r[1L], r))
    for (j in seq_len(m)) {
      pj <- append(p, 0, after = j - 1L)
      rj <- append(r, r[j], after = j - 1L)
      rj[j + 0:1] <- 2 * r[j] * c(1.1, 1 / 1.1)
      starts[[length(starts) + 1L]] <- list(prob = floor_prob(pj), rate = rj)
    }
    starts[[length(starts) + 1L]] <- list(prob = floor_prob(c(p[-m], 0.7 * p[m], 0.3 * p[m])),
                                          rate = c(r, r[m] / 2))
  }
  lapply(starts, function(s) {
    s <- canonical_coxian(s$prob, s$rate)
    s$prob <- floor_prob(s$prob)
    s
  })
}

# The fit of pn phases: the exponential in closed form; otherwise every start
# is evaluated, the best few are run for a few iterations, and the best of
# those is run to convergence.
fit_phases <- function(d, pn, pool, start, ctl) {
  if (pn == 1L) {
    rate <- d$events / (sum(d$wo * d$xo) + sum(d$wc * d$xc))
    one <- list(prob = 1, rate = rate, loglik = fit_loglik(d, 1, rate),
                iterations = 0L, converged = TRUE, message = "closed form", pn = 1L, gmax = 0)
    return(list(fit = one, pool = list(one)))
  }
  # The starts that do not depend on a smaller fit once, then those grown
  # from each fit of the pool.
  starts <- fit_starts(pn, NULL)
  for (previous in pool)
    starts <- c(starts, fit_starts(pn, previous)[-(1:2)])
  if (!is.null(start))
    starts <- c(list(start), starts)
  values <- vapply(starts, function(s) fit_loglik(d, s$prob, s$rate), 0)
  values[!is.finite(values)] <- -Inf
  keep <- order(values, decreasing = TRUE)[seq_len(min(length(starts), ctl$starts))]
  if (!is.null(start))
    keep <- union(1L, keep)
  short <- lapply(starts[keep], function(s) fit_run(d, s$prob, s$rate, 10L, ctl))
  used <- sum(vapply(short, function(f) f$iterations, 0L))
  # The most promising short run is finished; it and the next best short
  # run are kept as the ground the next size grows from, so that one local
  # maximum does not decide every larger fit.
  short <- distinct_fits(short)
  finished <- distinct_fits(c(list(fit_finish(d, short[[1L]], ctl)), short[-1L]))
  fit <- finished[[1L]]
  if (!isTRUE(fit$finished)) {
    # The best short run did not end best once finished: finish the one
    # that now leads as well.
    fit <- fit_finish(d, fit, ctl)
    finished[[1L]] <- fit
  }
  fit$iterations <- used + sum(vapply(finished, function(f)
    if (isTRUE(f$finished)) f$iterations else 0L, 0L))
  flat <- isTRUE(fit$flat) && fit$gmax <= 100 * ctl$gradtol
  fit$converged <- fit$gmax <= ctl$gradtol || flat
  fit$message <- if (fit$gmax <= ctl$gradtol) "converged" else if (flat)
    sprintf("converged: a fresh run raised the log-likelihood by less than 100 reltol relative (largest gradient of the mean log-likelihood %.2g)", fit$gmax) else
    sprintf("no convergence after %d iterations (largest gradient of the mean log-likelihood %.2g, %s)",
            fit$iterations, fit$gmax, fit$nlminb)
  list(fit = fit, pool = finished[seq_len(min(2L, length(finished)))])
}

# The fits in decreasing order of log-likelihood, each once: two runs that
# end at the same point (parameters within 1e-5 relative) count as one.
distinct_fits <- function(fits) {
  fits <- fits[order(vapply(fits, function(f) f$loglik, 0), decreasing = TRUE)]
  kept <- list()
  for (f in fits) {
    same <- vapply(kept, function(k)
      max(abs(c(k$prob, log(k$rate)) - c(f$prob, log(f$rate)))) < 1e-5, NA)
    if (!any(same))
      kept[[length(kept) + 1L]] <- f
  }
  kept
}

# Runs the optimiser from a candidate to convergence, in runs of at most 60
# iterations, at most control$maxit in all.
fit_finish <- function(d, candidate, ctl) {
  chunk <- 60L
  total <- 0L
  run <- function(from, newton = FALSE) {
    r <- fit_run(d, from$prob, from$rate, min(chunk, ctl$maxit - total), ctl, newton)
    total <<- total + r$iterations
    r
  }
  fit <- run(candidate)
  fit$flat <- FALSE
  # The first run is quasi-Newton; where it has not converged, the next
  # ones use the Hessian (by differences of the gradient), which crosses the
  # narrow ridges that a quasi-Newton method creeps along.
  while (fit$gmax > ctl$gradtol && total < ctl$maxit) {
    again <- run(fit, newton = TRUE)
    gain <- again$loglik - fit$loglik
    if (again$loglik >= fit$loglik)
      fit <- utils::modifyList(again, list(flat = FALSE))
    # A fresh run that gains less than 100 reltol relative has stopped on a
    # flat ridge: the log-likelihood, not the gradient, says it is done.
    if (!(gain > 100 * ctl$reltol * (1 + abs(fit$loglik)))) {
      fit$flat <- TRUE
      break
    }
  }
  # A run that ends at a probability 0 or at equal rates is tested against
  # the first-order conditions in (prob, rate) there, and restarted off the
  # boundary that fails them.
  for (round in 1:5) {
    if (total >= ctl$maxit)
      break
    off <- fit_boundary(d, fit)
    if (is.null(off))
      break
    moved <- run(off)
    if (!(moved$loglik > fit$loglik))
      break
    fit <- moved
  }
  fit$iterations <- total
  fit$finished <- TRUE
  fit
}
