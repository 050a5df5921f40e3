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

fitcox <- function(x, pn, weights = NULL, censored = NULL, start = NULL, control = list(),
                   cluster = NULL, data = NULL, model = c("aft", "ph"), subset = NULL,
                   na.action = NULL) {
  call <- match.call()
  # A formula: the regression fit (coxreg.R), with weights, subset and
  # na.action taken from the call and evaluated in data, as model.frame does.
  if (inherits(x, "formula"))
    return(fitcox_formula(x, call, parent.frame(), if (!missing(pn)) pn, start, control, cluster,
                          model, censored))
  if (!missing(data) || !missing(model) || !missing(subset) || !missing(na.action))
    fail("'data', 'model', 'subset' and 'na.action' go with a formula: fitcox(Surv(time, status) ~ covariates, data = , pn = )",
         sys.call())
  ctl <- fit_control(control, sys.call())
  d <- fit_data(x, weights, censored, sys.call(), cluster)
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

  # Every size asked for is fitted in full. A size is grown from the fits
  # of the size before it, so sizes that were not asked for are fitted on
  # the way (lightly: two starts finished, a quarter of the iterations) by
  # factors of at most 1.5, not one phase at a time. The size just before
  # the largest one finishes as many starts as a size asked for (within the
  # same quarter of the iterations, on the coarse data where there is one):
  # the largest fit grows from it, and a light fit there that ends at a
  # lesser local maximum often holds the largest one at that maximum.
  ladder <- c(1L, 2L, 3L, 4L, 6L, 8L, 12L, 16L, 24L, 32L, 48L, 64L)
  sizes <- sort(union(pn, ladder[ladder < max(pn)]))
  before <- if (length(sizes) > 1L) sizes[length(sizes) - 1L] else 0L
  fits <- vector("list", max(pn))
  pool <- list()
  last <- NULL
  # The coarse data the starts are screened and run on, from 1500 points
  # on; the light sizes work on coarser data still, from 750 points on.
  points <- sum(lengths(d[c("xo", "xc", "xt", "xl", "iw")]))
  dc <- fit_coarse(d, if (points > 3000L) 1000L else 500L)
  dl <- fit_coarse(d, 250L)
  if (is.null(dl))
    dl <- dc
  bar <- fit_progress(sizes)
  for (k in sizes) {
    light <- !(k %in% pn) && k != before
    grown <- fit_phases(d, if (light) dl else dc, k, pool, last, if (k == max(pn)) start, ctl,
                        light = light, refine = k %in% pn, wide = k %in% pn)
    fits[[k]] <- grown$fit
    pool <- grown$pool
    last <- grown$fit
    bar(k)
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
  if (length(pn) > 1L && best == length(pn))
    warning(simpleWarning(sprintf("the smallest AIC is at the largest size tried (pn = %d): larger sizes may fit better",
                                  pn[best]), sys.call()))
  # The rates on the data's scale are those of the unit scale over the
  # scale: times far below 1e-300 make them overflow.
  if (any(!is.finite(fits[[best]]$rate / d$scale)))
    fail(sprintf("the fitted rates overflow double precision (the times' scale is %.3g): multiply the times by a power of 10 and divide the fitted rates by it",
                 d$scale), sys.call())
  out <- fit_result(fits[[best]], d, call, if (length(pn) > 1L) table)
  # Every size is kept, so that fit_size() can take any row of the table out.
  if (length(pn) > 1L)
    out$sizes <- size_records(fits, pn, d$scale)
  out
}

# A progress bar over the sizes to fit, shown in interactive sessions when
# the package cli is there and the fit takes more than a couple of seconds
# (cli's delay); it belongs to the caller's frame, which closes it on exit.
# Returns the function that marks a size done.
fit_progress <- function(sizes, envir = parent.frame()) {
  if (!interactive() || !requireNamespace("cli", quietly = TRUE) || max(sizes) < 4L)
    return(function(k) invisible())
  # The work of a size grows about as its square.
  work <- cumsum(sizes^2)
  id <- cli::cli_progress_bar("Fitting", total = max(work), .envir = envir,
                              format = "fitcox {cli::pb_bar} {cli::pb_percent} {cli::pb_status}| {cli::pb_elapsed}")
  function(k) {
    cli::cli_progress_update(id = id, set = work[match(k, sizes)], .envir = envir,
                             status = sprintf("pn %d of %d ", k, max(sizes)))
    if (k == max(sizes))
      cli::cli_progress_done(id = id, .envir = envir)
  }
}

# The control list, with its defaults.
fit_control <- function(control, call) {
  if (!is.list(control))
    fail("'control' must be a list", call)
  defaults <- list(maxit = 500L, reltol = 1e-10, gradtol = 1e-5, starts = 3L, screen = 8L,
                   screen_iter = 10L, threads = NULL, trace = FALSE)
  unknown <- setdiff(names(control), names(defaults))
  if (length(unknown))
    fail(sprintf("unknown control parameter%s: %s", if (length(unknown) > 1L) "s" else "",
                 paste(unknown, collapse = ", ")), call)
  ctl <- utils::modifyList(defaults, control)
  for (name in c("maxit", "reltol", "gradtol", "starts", "screen", "screen_iter")) {
    value <- ctl[[name]]
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value <= 0)
      fail(sprintf("control$%s must be a positive number", name), call)
  }
  ctl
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
fit_run <- function(d, prob, rate, maxit, ctl, newton = FALSE, hdata = NULL) {
  pn <- length(rate)
  b <- theta_bounds(pn)
  N <- d$nobs
  memo <- new.env(parent = emptyenv())
  loglik <- stepped_loglik(d)
  # The optimiser asks for the gradient at most points where it asked for
  # the value, and on short chains a value with its gradient costs little
  # more than two values: the values are then evaluated with their gradient
  # from the start. That changes no value (the value is the same sum either
  # way), only the cost, which is measured on the run's own evaluations: the
  # time of each kind and the share of values whose gradient was asked for.
  cost <- new.env(parent = emptyenv())
  cost$n <- c(0L, 0L)
  cost$s <- c(0, 0)
  cost$asked <- 0L
  cost$used <- 0L
  ahead <- function() {
    if (any(cost$n < 2L))
      return(FALSE)
    ratio <- (cost$s[2L] / cost$n[2L]) / max(cost$s[1L] / cost$n[1L], 1e-9)
    ratio * (1 - cost$used / cost$asked) < 0.8
  }
  evaluate <- function(theta, gradient) {
    same <- !is.null(memo$theta) && identical(theta, memo$theta)
    if (gradient && same && isTRUE(memo$pending)) {
      cost$used <- cost$used + 1L
      memo$pending <- FALSE
    }
    if (same && (!gradient || !is.null(memo$grad)))
      return(memo)
    if (!gradient)
      cost$asked <- cost$asked + 1L
    full <- gradient || ahead()
    cx <- theta_coxian(theta, pn)
    t0 <- proc.time()[[3L]]
    v <- loglik(cx$prob, cx$rate, full)
    kind <- 1L + full
    cost$s[kind] <- cost$s[kind] + (proc.time()[[3L]] - t0)
    cost$n[kind] <- cost$n[kind] + 1L
    memo$pending <- !gradient
    memo$theta <- theta
    memo$value <- v[1L]
    memo$grad <- if (full) theta_gradient(v[-1L], cx, pn)
    memo
  }
  objective <- function(theta) {
    v <- evaluate(theta, FALSE)$value
    if (is.finite(v)) -v / N else Inf
  }
  # Where the log-likelihood is not finite (a start or a trial step far out
  # in the box) its gradient is not either; nlminb backs off such a step on
  # the objective alone, so the gradient there is reported as 0.
  gradient <- function(theta) {
    g <- -evaluate(theta, TRUE)$grad / N
    g[!is.finite(g)] <- 0
    g
  }
  # The Hessian by forward differences of the exact gradient (backward at an
  # upper bound): Newton's steps need its shape, not its last digits. With
  # hdata (the coarse data, of the same total weight) it is that of the
  # coarse data's mean log-likelihood, close to the data's and much cheaper:
  # the steps then converge a little slower, on the data's own gradient.
  hgrad <- if (is.null(hdata)) gradient else function(theta) {
    cx <- theta_coxian(theta, pn)
    g <- -theta_gradient(fit_loglik(hdata, cx$prob, cx$rate, TRUE)[-1L], cx, pn) / N
    g[!is.finite(g)] <- 0
    g
  }
  # Columns are formed only for the parameters inside the box: one at a
  # bound (a probability 0, two equal rates, where large fits have many)
  # gets a diagonal entry of the size of the others, which moves it off the
  # bound if its gradient points inwards, where its column is formed at the
  # next step.
  difference_columns <- function(H, theta, g0, columns) {
    for (i in which(columns)) {
      h <- 1e-6 * max(1, abs(theta[i]))
      # ctl$prob_steps: a stopping probability's step relative to its own
      # size, where the log-likelihood curves on that scale (a phase of
      # small probability that shapes the density near 0).
      if (isTRUE(ctl$prob_steps) && i > pn)
        h <- 1e-6 * max(1e-4, abs(theta[i]))
      if (theta[i] + h > b$upper[i])
        h <- -h
      moved <- theta
      moved[i] <- theta[i] + h
      H[, i] <- (hgrad(moved) - g0) / h
    }
    H
  }
  # The differences cost a gradient per free parameter, and a Newton run
  # asks for the Hessian at every iterate: between fresh differences (every
  # fourth iterate) the last one is carried along by the symmetric rank-one
  # update from the step and the change of the gradient, which keeps the
  # curvature the differences measured in every direction the steps did not
  # probe. Fits to a density's quadrature nodes (ctl$hessian_updates FALSE)
  # take fresh differences at every iterate: on their nearly flat ridges
  # the updated Hessian led Newton's steps to poorer points (Weibull(1.5)
  # at 16 phases: a divergence of 4.4e-6 where fresh ones reach 9.6e-8). A parameter that comes off a bound gets its column by differences
  # where it has none since the last fresh ones.
  hs <- new.env(parent = emptyenv())
  hs$age <- Inf
  hessian <- function(theta) {
    k <- length(theta)
    g0 <- hgrad(theta)
    inside <- theta > b$lower + 1e-10 & theta < b$upper - 1e-10
    # ctl$bound_columns: a parameter at a bound whose gradient points into
    # the box gets its column too (by differences into the box), so that
    # the step that moves it off knows its coupling to the others: with the
    # diagonal entry alone, near-equal rates (increments at 0) came off and
    # went back at every step, and Newton's steps crept along the face.
    if (isTRUE(ctl$bound_columns))
      inside <- inside | (theta <= b$lower + 1e-10 & g0 < 0) | (theta >= b$upper - 1e-10 & g0 > 0)
    if (!isFALSE(ctl$hessian_updates) && hs$age < 3) {
      H <- hs$H
      new <- inside & !hs$known
      if (any(new)) {
        # The new columns by differences, mirrored into their rows.
        H[, new] <- difference_columns(H, theta, g0, new)[, new]
        H[new, ] <- t(H[, new, drop = FALSE])
        H[new, new] <- (H[new, new] + t(H[new, new])) / 2
        hs$known <- hs$known | new
      }
      old <- inside & !new & hs$inside
      s <- (theta - hs$theta)[old]
      r <- (g0 - hs$g)[old] - H[old, old, drop = FALSE] %*% s
      denom <- sum(r * s)
      if (length(s) && abs(denom) > 1e-8 * sqrt(sum(r^2) * sum(s^2)))
        H[old, old] <- H[old, old] + (r %*% t(r)) / denom
      hs$age <- hs$age + 1
    } else {
      H <- difference_columns(matrix(0, k, k), theta, g0, inside)
      H <- (H + t(H)) / 2
      hs$known <- inside
      hs$age <- 0
    }
    hs$theta <- theta
    hs$g <- g0
    hs$inside <- inside
    hs$H <- H
    H[!inside, ] <- 0
    H[, !inside] <- 0
    scale <- if (any(inside)) max(abs(diag(H)[inside]), 1e-8) else 1
    diag(H)[!inside] <- scale
    H
  }
  theta0 <- coxian_theta(prob, rate)
  opt <- tryCatch(suppressWarnings(stats::nlminb(theta0, objective, gradient,
                                        if (newton) hessian, lower = b$lower,
                                        upper = b$upper,
                                        control = list(iter.max = maxit, eval.max = 2 * maxit,
                                                       rel.tol = ctl$reltol,
                                                       trace = if (isTRUE(ctl$trace)) 1L else 0L))),
                  error = function(e) list(par = theta0, iterations = 0L, convergence = 1L,
                                           message = conditionMessage(e)))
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

# fit_loglik(d, prob, rate, gradient) as a function of (prob, rate,
# gradient), for the optimiser's many calls: where d holds exact and right-
# censored rows alone, in one process, with no points held apart for the
# exact engine, the native routine is called directly, with the same
# result, without the dispatch over the data's kinds, chunks and cluster at
# every call.
stepped_loglik <- function(d) {
  simple <- is.null(d$cluster) && is.null(d$chunks) && is.null(d$apart) && !length(d$xt) &&
    !length(d$xl) && !length(d$iw) && (length(d$xo) || length(d$xc))
  if (!simple)
    return(function(prob, rate, gradient) fit_loglik(d, prob, rate, gradient))
  threads <- if (is.null(d$threads)) 1L else d$threads
  # in a forked child (a fork cluster's worker too) OpenMP has no threads
  if (threads > 1L && in_forked_child())
    threads <- 1L
  xo <- d$xo
  wo <- d$wo
  xc <- d$xc
  wc <- d$wc
  function(prob, rate, gradient)
    .Call(sorvane_fit_loglik, xo, wo, xc, wc, prob, rate, gradient, threads, TRUE)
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
  N <- d$nobs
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

# The fit of pn phases: the exponential in closed form; otherwise every start
# is evaluated, the best few are run for a few iterations, and the best of
# those is run to convergence. With wide TRUE (a size the caller asked for)
# more of the second round's runs are finished.
fit_phases <- function(d, dc, pn, pool, last, start, ctl, light = FALSE, refine = !light,
                       wide = FALSE) {
  if (pn == 1L) {
    rate <- fit_exponential(d)
    if (!is.null(rate)) {
      one <- list(prob = 1, rate = rate, loglik = fit_loglik(d, 1, rate),
                  iterations = 0L, converged = TRUE, message = "closed form", pn = 1L, gmax = 0)
    } else {
      # Left- or interval-censored rows: no closed form, but the exponential's
      # log-likelihood has a single maximum in the log rate, which one run
      # from the rate of the unit scale reaches.
      one <- fit_finish(d, fit_run(d, 1, 1, ctl$screen_iter, ctl), ctl)
      one$converged <- one$gmax <= ctl$gradtol
      one$message <- if (one$converged) "converged" else
        sprintf("not converged: the derivative of the mean log-likelihood in the log rate is %.2g, above gradtol = %.2g (%s)",
                one$gmax, ctl$gradtol, one$why)
    }
    return(list(fit = one, pool = list(one)))
  }
  # Every start is screened by its log-likelihood; the best screen distinct
  # ones are run for a few iterations, the best `starts` of those are run
  # to convergence, and the best converged fit is taken (ties to the first,
  # so the choice is deterministic). On many points the screen and the runs
  # work on the coarse data dc (points merged in blocks), and the finished
  # fits are then run to convergence on the data themselves. The fit of the
  # size before, padded with unused phases, is finished as well when the
  # others end below it: a fit of pn phases is never worse than a smaller
  # one of the same ladder.
  work <- if (is.null(dc)) d else dc
  padded <- if (length(pool)) padded_start(pool[[1L]], pn)
  starts <- c(if (!is.null(start)) list(start), if (!is.null(padded)) list(padded),
              fresh_starts(work, pn), unlist(lapply(pool, grown_starts, pn = pn), recursive = FALSE))
  family <- vapply(starts, function(s) if (is.null(s$family)) "given" else s$family, "")
  starts <- lapply(starts, function(s) start_coxian(s$prob, s$rate))
  if (!is.null(padded))
    starts[[1L + !is.null(start)]] <- padded
  values <- vapply(starts, function(s) fit_loglik(work, s$prob, s$rate), 0)
  values[!is.finite(values)] <- -Inf
  keep <- order(values, decreasing = TRUE)
  keep <- keep[is.finite(values[keep])]
  if (!length(keep))
    keep <- seq_along(starts)
  # The best `screen` starts, and the best of every family of shapes: a
  # start's own log-likelihood says little of where it ends, and a shape
  # that starts low often ends highest.
  keep <- union(keep[seq_len(min(length(keep), ctl$screen))], keep[!duplicated(family[keep])])
  forced <- c(if (!is.null(start)) 1L, if (!is.null(padded)) 1L + !is.null(start))
  keep <- union(forced, keep)
  # No run, short or not, goes beyond control$maxit iterations.
  short <- lapply(starts[keep], function(s) fit_run(work, s$prob, s$rate, min(ctl$screen_iter, ctl$maxit), ctl))
  for (i in seq_along(short))
    short[[i]]$family <- sub(" [0-9]+$", "", family[keep[i]])
  used <- sum(vapply(short, function(f) f$iterations, 0L))
  given <- if (!is.null(start)) short[1L]
  # A second round of four times as many iterations for the best short runs
  # and the best of every broad family (a body and tail, a head and a mode,
  # spread rates, ...): after ten iterations the order of the runs still
  # says little of where they end. Sizes fitted only as starts for larger
  # ones get the same second round: the larger fits grow from them, and a
  # poor small fit costs more later than its second round costs now.
  short <- distinct_fits(short)
  ahead <- seq_len(min(length(short), ctl$starts + 2L))
  fams <- vapply(short, function(f) f$family, "")
  second <- union(ahead, which(!duplicated(fams)))
  # Except a family's best that is hopelessly behind: more than 20 units of
  # log-likelihood and 0.02 per observation below the best short run
  # (seen: the runs that end highest are at most 16 units behind after ten
  # iterations; one hopeless run, with a phase thousands of times faster
  # than the data, cost more than every other run of its size together).
  lead <- short[[1L]]$loglik
  second <- second[vapply(short[second], function(f)
    f$loglik >= lead - 20 - 0.02 * d$nobs, NA) | second %in% ahead]
  medium <- lapply(short[second], function(f) {
    r <- fit_run(work, f$prob, f$rate, min(4L * ctl$screen_iter, ctl$maxit), ctl)
    if (r$loglik >= f$loglik) r else f
  })
  used <- used + sum(vapply(medium, function(f) f$iterations, 0L))
  # The finalists: the best `starts` of the second round, leaving out those
  # more than two units of log-likelihood behind the best (these rarely
  # catch up, and each costs a full run). At a size asked for, two more,
  # within five units: there the fit is what the caller gets, and runs up
  # to five units behind after fifty iterations were seen to end highest
  # (0.4 to 2.3 units above the best of three, at 6 to 16 phases). The
  # finalists are a superset of the usual ones: on the data they are run
  # on, the best of them is never lower.
  finalists <- distinct_fits(medium)
  count <- if (light) min(2L, ctl$starts) else ctl$starts + if (wide) 2L else 0L
  finalists <- finalists[seq_len(min(length(finalists), count))]
  lead <- finalists[[1L]]$loglik
  finalists <- finalists[vapply(finalists, function(f) f$loglik >= lead - if (wide) 5 else 2, NA)]
  # The user's start is always finished.
  if (!is.null(start))
    finalists <- distinct_fits(c(finalists, given))
  maxit <- if (!refine) max(1L, ctl$maxit %/% 4L) else ctl$maxit
  finished <- lapply(finalists, function(f) fit_finish(work, f, ctl, maxit))
  pool <- distinct_fits(c(finished, finalists, short))
  pool <- pool[seq_len(min(3L, length(pool)))]
  if (!is.null(dc) && refine) {
    finished <- distinct_fits(finished)
    finished <- lapply(finished[1L], function(f)
      fit_finish(d, fit_run(d, f$prob, f$rate, ctl$screen_iter, ctl), ctl, maxit))
  }
  # A fit of pn phases is never worse than the fit of the size before (light
  # or not), padded with an unused phase: where every finished fit ends
  # below that, the padded fit is run to convergence as well. Light fits
  # are compared on the data they were fitted on.
  if (!is.null(last)) {
    here <- if (refine) d else work
    best_small <- fit_loglik(here, last$prob, last$rate)
    if (is.finite(best_small) && max(vapply(finished, function(f) f$loglik, 0)) < best_small) {
      p <- padded_start(last, pn)
      finished <- c(finished, list(fit_finish(here, fit_run(here, p$prob, p$rate, ctl$screen_iter, ctl),
                                              ctl, maxit)))
    }
  }
  finished <- distinct_fits(finished)
  fit <- finished[[1L]]
  fit$iterations <- used + sum(vapply(finished, function(f) f$iterations, 0L))
  fit$gradtol <- grad_tol(ctl, fit)
  fit$converged <- fit$gmax <= fit$gradtol
  fit$message <- if (fit$converged) "converged" else
    sprintf("not converged: the largest gradient of the mean log-likelihood in a free parameter is %.2g, above gradtol = %.2g (%s)",
            fit$gmax, fit$gradtol, fit$why)
  # The ground the next size grows from: the best distinct fits, so that one
  # local maximum does not decide every larger fit.
  list(fit = fit, pool = pool)
}

# The data with the points of each large group merged in blocks of
# consecutive sorted points (each block one point at its weighted mean time,
# with the block's weight), so that no group has more than about m points
# where they are dense; NULL where the data are small enough as they are.
# A block never spans more than a factor `span` in time: where the points
# are sparse (the tails), each keeps its own place, and merging moves no
# point by more than that factor. The starts are screened and run on it: it
# has the shape of the data at a fraction of the cost.
fit_coarse <- function(d, m = 1000L, span = 1.05) {
  groups <- list(c("xo", "wo"), c("xc", "wc"), c("xt", "wt"), c("xl", "wl"))
  if (sum(lengths(d[c("xo", "xc", "xt", "xl", "iw")])) <= 3L * m)
    return(NULL)
  dc <- d
  for (g in groups) {
    t <- d[[g[1L]]]
    w <- d[[g[2L]]]
    if (length(t) <= m)
      next
    count <- (seq_along(t) - 1L) %/% ceiling(length(t) / m)
    bin <- floor(log(t) / log(span))
    block <- cumsum(c(TRUE, diff(count) != 0L | diff(bin) != 0))
    tw <- rowsum(t * w, block, reorder = FALSE)[, 1L]
    ww <- rowsum(w, block, reorder = FALSE)[, 1L]
    dc[[g[1L]]] <- unname(pmax(tw / ww, t[!duplicated(block)]))
    dc[[g[2L]]] <- unname(ww)
  }
  dc$cluster <- NULL
  dc$chunks <- NULL
  gp <- gradient_points(dc$xl, dc$ia, dc$ib)
  dc$gy <- gp$y
  dc$gat <- gp$at
  dc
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

# The gradient tolerance at a fit: control$gradtol, or where ctl$gradtol_at
# is given (a function of the fit), its value there.
grad_tol <- function(ctl, fit)
  if (is.function(ctl$gradtol_at)) ctl$gradtol_at(fit) else ctl$gradtol

# Runs the optimiser from a candidate (a short run) towards convergence, in
# runs of at most 60 iterations, at most maxit in all. The fit records in
# `why` what stopped it where the gradient test fails.
fit_finish <- function(d, candidate, ctl, maxit = ctl$maxit, hdata = NULL) {
  chunk <- 60L
  total <- 0L
  run <- function(from, newton = FALSE) {
    r <- fit_run(d, from$prob, from$rate, max(1L, min(chunk, maxit - total)), ctl, newton, hdata)
    total <<- total + r$iterations
    r
  }
  fit <- candidate
  why <- "the iteration limit control$maxit was reached"
  # Quasi-Newton first; where one run of it has not converged, runs with the
  # Hessian (by differences of the gradient, over the parameters inside the
  # box), which cross the narrow ridges that a quasi-Newton method creeps
  # along, until one of them gains nothing.
  # ctl$gain_floor, where given, is a function of the fit that returns the
  # gain (in log-likelihood) below which the objective itself is not
  # accurate: a run that gains less ends the fit, which is then at its
  # maximum to that accuracy (fit$within). Without it, the old test alone.
  newton <- FALSE
  while (fit$gmax > grad_tol(ctl, fit) && total < maxit) {
    floor <- if (is.function(ctl$gain_floor)) ctl$gain_floor(fit) else 0
    again <- run(fit, newton)
    gain <- again$loglik - fit$loglik
    if (again$loglik >= fit$loglik)
      fit <- again
    if (newton && is.function(ctl$gain_floor) && !(gain > floor)) {
      fit$within <- floor
      why <- "a fresh run gained less than the objective's accuracy"
      break
    }
    if (newton && !is.function(ctl$gain_floor) && !(gain > 100 * ctl$reltol * (1 + abs(fit$loglik)))) {
      why <- "the log-likelihood is flat along a ridge: a fresh run gained less than 100 reltol relative"
      break
    }
    newton <- TRUE
  }
  if (fit$gmax > grad_tol(ctl, fit) && total >= maxit)
    why <- "the iteration limit control$maxit was reached"
  # A run that ends at a probability 0 or at equal rates is tested against
  # the first-order conditions in (prob, rate) there, and restarted off the
  # boundary that fails them.
  for (round in 1:5) {
    if (total >= maxit)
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
  fit$why <- why
  fit
}
