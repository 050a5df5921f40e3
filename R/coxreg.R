# coxreg.R: Coxian regression, fitcox with a formula.
#
# fitcox(Surv(time, status) ~ covariates, data, pn, model) fits a Coxian
# baseline and coefficients b jointly by maximum likelihood:
#   model "aft": T = T0 exp(x'b), every rate of the baseline T0 multiplied
#                by exp(-x'b);
#   model "ph":  S(t | x) = S0(t)^exp(x'b).
# The baseline is the distribution at x = 0 (with the offset 0). The rows,
# covariates and weights come from model.frame and model.matrix; the
# intercept column is dropped, as the baseline's rates carry the scale.
#
# Internally the covariates are centred and scaled by their weighted mean
# and standard deviation, and the baseline's rates are those at the centre
# (exactly for "aft"; for "ph", rates times exp(xbar'b), which is the
# centre's hazard for one phase): the coefficients and the baseline's
# scale are then nearly uncorrelated. The likelihood is in coxreg_loglik.R,
# on the unit time scale of the covariate-free fit.

# The formula branch of fitcox: call is fitcox's matched call, env the
# caller's frame.
fitcox_formula <- function(formula, call, env, pn, start, control, cluster, model, censored) {
  ucall <- call
  if (!is.null(censored))
    fail("with a formula the censoring is in the response: give Surv(time, status) ~ ..., not 'censored'",
         ucall)
  if (!is.null(cluster))
    fail("'cluster' is not used by regression fits (a formula): leave it out", ucall)
  if (is.null(pn))
    fail("'pn' must be given: the number of phases of the baseline", ucall)
  if (!is.character(model) || !length(model) || anyNA(model) ||
      !all(model %in% c("aft", "ph")))
    fail("'model' must be \"aft\" (accelerated failure time) or \"ph\" (proportional hazards)", ucall)
  model <- model[1L]
  if (length(formula) != 3L)
    fail("the formula needs a response: Surv(time, status) ~ covariates, or times ~ covariates", ucall)

  mf <- call[c(1L, match(c("x", "data", "weights", "subset", "na.action"), names(call), 0L))]
  names(mf)[names(mf) == "x"] <- "formula"
  mf$formula <- formula
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, env)
  mt <- attr(mf, "terms")
  y <- stats::model.response(mf)
  if (is.null(y) || !(inherits(y, "Surv") || (is.numeric(y) && is.null(dim(y)))))
    fail("the response of the formula must be a Surv object (Surv(time, status), ...) or a numeric vector of times",
         ucall)
  w <- stats::model.weights(mf)
  off <- stats::model.offset(mf)
  X <- stats::model.matrix(mt, mf)
  assign <- attr(X, "assign")
  keep <- colnames(X) != "(Intercept)"
  X <- X[, keep, drop = FALSE]
  assign <- assign[keep]
  xlevels <- stats::.getXlevels(mt, mf)

  if (!ncol(X) && is.null(off)) {
    # No covariates: the ordinary fit of the times, with what a formula
    # fit keeps for anova and predict.
    fit <- fitcox(y, pn, weights = w, start = start, control = control)
    fit$call <- call
    fit$formula <- formula
    fit$terms <- mt
    fit$y <- y
    fit$weights <- if (!is.null(w)) unname(as.double(w))
    fit$na.action <- attr(mf, "na.action")
    return(fit)
  }
  if (!is.numeric(pn) || length(pn) != 1L || is.na(pn) || pn < 1 || pn != trunc(pn) || pn > 64)
    fail("a regression fit takes a single 'pn', a whole number of phases between 1 and 64: compare sizes by separate fits (anova, AIC)",
         ucall)
  pn <- as.integer(pn)
  if (!is.null(start))
    fail("'start' is not used by regression fits (a formula): the fit starts from the covariate-free fit",
         ucall)
  ctl <- fit_control(control, ucall)
  threads <- fit_threads(ctl$threads, ucall)
  rd <- reg_rows(y, w, X, off, model, ucall)
  rd$threads <- threads
  fit <- reg_fit(rd, y, pn, ctl, control, ucall)
  if (!fit$converged)
    warning(simpleWarning(sprintf("fitcox with pn = %d: %s", pn, fit$message), ucall))
  reg_result(fit, rd, call, formula, mt, xlevels, assign, attr(mf, "na.action"), y, mf)
}

# The rows of the response on the unit scale, with the covariates centred
# and scaled (X), the offset centred (off, offbar), and the rows of each
# kind: io exact, ic right-censored, il left-censored, ii interval-censored,
# it truncated (with its entry). Checks the covariates: none constant, none
# a linear combination of the others.
reg_rows <- function(y, w, X, off, model, call) {
  n <- NROW(y)
  if (is.null(w)) w <- rep(1, n)
  if (!is.numeric(w) || anyNA(w) || any(w < 0) || any(w == Inf))
    fail("'weights' must be non-negative finite numbers, one for each row", call)
  if (is.null(off)) off <- rep(0, n)
  if (anyNA(off) || any(!is.finite(off)))
    fail("the offset must be finite", call)
  # The covariate-free data: its checks of the rows, its unit scale.
  d <- fit_data(y, w, NULL, call)
  pos <- w > 0
  rows <- data_rows(y, NULL, call)
  rows <- lapply(rows, function(v) if (length(v) == n) v[pos] else v)
  w <- as.double(w[pos])
  X <- X[pos, , drop = FALSE]
  off <- as.double(off[pos])
  p <- ncol(X)
  names_x <- colnames(X)
  if (p) {
    if (anyNA(X) || any(!is.finite(X)))
      fail("the covariates must be finite", call)
    mw <- w / sum(w)
    xbar <- colSums(X * mw)
    Xc <- sweep(X, 2L, xbar)
    sdx <- sqrt(colSums(Xc^2 * mw))
    const <- !(sdx > 1e-12 * pmax(1, abs(xbar)))
    if (any(const))
      fail(sprintf("the covariate%s %s %s constant over the rows fitted: its effect cannot be told from the baseline's scale (drop it from the formula)",
                   if (sum(const) > 1L) "s" else "", paste0("'", names_x[const], "'", collapse = ", "),
                   if (sum(const) > 1L) "are" else "is"), call)
    Xs <- sweep(Xc, 2L, sdx, "/")
    qx <- qr(cbind(1, Xs) * sqrt(mw), tol = 1e-7)
    if (qx$rank < p + 1L) {
      aliased <- qx$pivot[seq.int(qx$rank + 1L, p + 1L)] - 1L
      fail(sprintf("the covariates are collinear: %s %s a linear combination of the others and the baseline's scale (drop %s from the formula)",
                   paste0("'", names_x[aliased], "'", collapse = ", "),
                   if (length(aliased) > 1L) "are each" else "is",
                   if (length(aliased) > 1L) "them" else "it"), call)
    }
  } else {
    xbar <- sdx <- double()
    Xs <- X
  }
  offbar <- sum(off * w) / sum(w)
  lo <- rows$lo / d$scale
  hi <- rows$hi / d$scale
  entry <- rows$entry / d$scale
  exact <- rows$exact
  right <- !exact & hi == Inf
  left <- !exact & !right & lo == 0
  inner <- !exact & !right & !left
  list(model = model, lo = lo, hi = hi, entry = entry, w = w, X = unname(Xs), names = names_x,
       off = off - offbar, offbar = offbar, xbar = unname(xbar), sdx = unname(sdx), mx = unname(xbar / sdx),
       io = which(exact), ic = which(right), il = which(left), ii = which(inner),
       it = which(entry > 0), scale = d$scale, nobs = sum(w), events = sum(w[exact]),
       keep = pos, type = d$type, counts = d$counts)
}

# The free parameters: theta (canonical baseline, as fitcox) and the
# internal coefficients. Returns the fit on the unit scale.
reg_run <- function(rd, theta0, beta0, pn, maxit, ctl, newton = FALSE) {
  b <- theta_bounds(pn)
  p <- length(beta0)
  lower <- c(b$lower, rep(-Inf, p))
  upper <- c(b$upper, rep(Inf, p))
  nt <- length(theta0)
  N <- rd$nobs
  memo <- new.env(parent = emptyenv())
  evaluate <- function(phi, gradient) {
    if (!is.null(memo$phi) && identical(phi, memo$phi) && (!gradient || !is.null(memo$grad)))
      return(memo)
    cx <- theta_coxian(phi[seq_len(nt)], pn)
    v <- reg_loglik(rd, cx$prob, cx$rate, phi[nt + seq_len(p)], gradient)
    memo$phi <- phi
    memo$value <- v[1L]
    memo$grad <- if (gradient) c(theta_gradient(v[1L + seq_len(2L * pn)], cx, pn), v[-seq_len(1L + 2L * pn)])
    memo
  }
  objective <- function(phi) {
    v <- evaluate(phi, FALSE)$value
    if (is.finite(v)) -v / N else Inf
  }
  gradient <- function(phi) {
    g <- -evaluate(phi, TRUE)$grad / N
    g[!is.finite(g)] <- 0
    g
  }
  # The Hessian by forward differences of the exact gradient, over the
  # parameters inside the box (as fit_run does).
  hessian <- function(phi) {
    k <- length(phi)
    g0 <- gradient(phi)
    H <- matrix(0, k, k)
    inside <- phi > lower + 1e-10 & phi < upper - 1e-10
    for (i in which(inside)) {
      h <- 1e-6 * max(1, abs(phi[i]))
      if (phi[i] + h > upper[i])
        h <- -h
      moved <- phi
      moved[i] <- phi[i] + h
      H[, i] <- (gradient(moved) - g0) / h
    }
    H <- (H + t(H)) / 2
    H[!inside, ] <- 0
    H[, !inside] <- 0
    scale <- if (any(inside)) max(abs(diag(H)[inside]), 1e-8) else 1
    diag(H)[!inside] <- scale
    H
  }
  phi0 <- c(theta0, beta0)
  opt <- tryCatch(suppressWarnings(stats::nlminb(phi0, objective, gradient, if (newton) hessian,
                                                 lower = lower, upper = upper,
                                                 control = list(iter.max = maxit, eval.max = 2 * maxit,
                                                                rel.tol = ctl$reltol,
                                                                trace = if (isTRUE(ctl$trace)) 1L else 0L))),
                  error = function(e) list(par = phi0, iterations = 0L, convergence = 1L,
                                           message = conditionMessage(e)))
  m <- evaluate(opt$par, TRUE)
  if (!is.finite(m$value)) {
    opt$par <- phi0
    m <- evaluate(phi0, TRUE)
  }
  g <- m$grad / N
  par <- opt$par
  held <- (par <= lower + 1e-8 & g < 0) | (par >= upper - 1e-8 & g > 0)
  gmax <- if (any(!held)) max(abs(g[!held])) else 0
  if (!is.finite(gmax)) gmax <- Inf
  list(theta = par[seq_len(nt)], beta = par[nt + seq_len(p)], loglik = m$value,
       iterations = opt$iterations, gmax = gmax, pn = pn, grad_theta = g[seq_len(nt)])
}

# Runs from a start to convergence: quasi-Newton, then Newton steps on the
# Hessian from differences of the exact gradient until a run gains nothing.
# The last run is always a Newton run, which takes the gradient far below
# gradtol where the maximum is regular.
reg_finish <- function(rd, fit, ctl, maxit = ctl$maxit) {
  total <- 0L
  newton <- FALSE
  for (round in 1:8) {
    if (total >= maxit)
      break
    again <- reg_run(rd, fit$theta, fit$beta, fit$pn, max(1L, min(100L, maxit - total)), ctl, newton)
    total <- total + again$iterations
    gain <- again$loglik - fit$loglik
    if (again$loglik >= fit$loglik)
      fit <- again
    if (newton && !(gain > 100 * ctl$reltol * (1 + abs(fit$loglik))) && fit$gmax <= ctl$gradtol)
      break
    if (newton && !(gain > 0) && fit$gmax > ctl$gradtol && round > 3L)
      break
    newton <- TRUE
  }
  # A run that creeps towards a face of the box (a probability going to 0
  # with the rate of its phase, where the likelihood rises to a limit it
  # never reaches inside) is moved onto the face: the baseline parameters
  # within 1e-5 of a bound, with the gradient pointing out, are set to it,
  # and the run is repeated from there; kept where it is not worse.
  for (round in 1:3) {
    if (fit$gmax <= ctl$gradtol || total >= maxit)
      break
    b <- theta_bounds(fit$pn)
    g <- reg_run(rd, fit$theta, fit$beta, fit$pn, 0L, ctl)$grad_theta
    th <- fit$theta
    low <- th - b$lower < 1e-5 & g < 0
    high <- b$upper - th < 1e-5 & g > 0
    if (!any(low | high))
      break
    th[low] <- b$lower[low]
    th[high] <- b$upper[high]
    moved <- reg_run(rd, th, fit$beta, fit$pn, max(1L, min(100L, maxit - total)), ctl, TRUE)
    total <- total + moved$iterations
    if (!(moved$loglik >= fit$loglik))
      break
    fit <- moved
  }
  fit$iterations <- total
  fit
}

# Survival times multiplied row by row by s (for the starts: the times of
# an AFT model brought to the centre's time scale).
scale_response <- function(y, s) {
  if (!inherits(y, "Surv"))
    return(y * s)
  m <- unclass(y)
  type <- attr(y, "type")
  cols <- switch(type, counting = 1:2, interval = 1:2, 1L)
  a <- attributes(y)
  m[, cols] <- m[, cols] * s
  attributes(m) <- a
  m
}

# The fit: starts from the covariate-free fit with the coefficients of the
# one-phase regression (exponential), or 0, or survreg's Weibull fit where
# package survival is there, and from the fit of the times brought to the
# centre by those coefficients; each is run a short while, then all of them
# to convergence.
reg_fit <- function(rd, y, pn, ctl, control, call) {
  p <- ncol(rd$X)
  yk <- if (inherits(y, "Surv")) y[rd$keep] else y[rd$keep]
  # The covariate-free fits that give the baseline's starts finish twice
  # the default number of finalists: their maximum is the regression's
  # starting ground (a proportional-hazards fit of 4 phases on 1000 rows
  # ended 0.83 below the maximum from the default's).
  pooled_control <- control
  if (is.null(pooled_control$starts))
    pooled_control$starts <- 2L * ctl$starts
  pooled <- function(times, k) {
    f <- suppressWarnings(fitcox(times, k, weights = rd$w, control = pooled_control))
    coxian_theta(f$prob, f$rate * rd$scale)
  }
  theta1 <- pooled(yk, 1L)
  one <- reg_finish(rd, reg_run(rd, theta1, rep(0, p), 1L, ctl$screen_iter, ctl), ctl)
  if (pn == 1L)
    return(reg_converged(one, ctl))
  # AFT coefficients (internal scale) of the exponential fit; for PH the
  # exponential's coefficients are the AFT ones negated.
  b_aft <- if (rd$model == "aft") one$beta else -one$beta
  cands <- list(list(theta = pooled(yk, pn), beta = rep(0, p)))
  cands[[2L]] <- list(theta = cands[[1L]]$theta, beta = if (rd$model == "aft") b_aft else -b_aft)
  # The times brought to the centre by AFT coefficients (survreg's Weibull
  # fit where there is one, which allows for the shape, else the
  # exponential's), refitted without covariates: a baseline of the
  # conditional shape rather than the pooled one. For "ph" the Weibull's
  # proportional-hazards coefficients are -beta / scale.
  wb <- reg_weibull(rd, yk)
  bb <- if (is.null(wb)) b_aft else wb$beta
  s <- exp(-(drop(rd$X %*% bb) + rd$off))
  th <- tryCatch(pooled(scale_response(yk, s), pn), error = function(e) NULL)
  if (!is.null(th)) {
    beta_start <- if (rd$model == "aft") bb else if (!is.null(wb)) -bb / wb$scale else -bb
    cands[[length(cands) + 1L]] <- list(theta = th, beta = beta_start)
    # The same times fitted with one phase fewer, and a fast phase put in
    # front that ends the chain now and then: the shape of fits whose
    # earliest times are an atom of their own (an AFT fit of 4 phases on
    # 10^4 rows ended 0.57 below one with a phase 200 times faster in front,
    # which none of the starts above has).
    prev <- tryCatch(suppressWarnings(fitcox(scale_response(yk, s), pn - 1L, weights = rd$w,
                                             control = pooled_control)), error = function(e) NULL)
    if (!is.null(prev)) {
      r <- prev$rate * rd$scale
      for (speed in c(30, 300))
        cands[[length(cands) + 1L]] <- list(theta = coxian_theta(c(0.003, 0.997 * prev$prob),
                                                                 c(speed * r[1L], r)),
                                            beta = beta_start)
    }
  }
  short <- lapply(cands, function(s) reg_run(rd, s$theta, s$beta, pn, min(2L * ctl$screen_iter, ctl$maxit), ctl))
  values <- vapply(short, function(f) f$loglik, 0)
  values[!is.finite(values)] <- -Inf
  order_runs <- order(values, decreasing = TRUE)
  best <- NULL
  # Every candidate is finished (there are at most five): after the short
  # runs the eventual best is not always ahead (a proportional-hazards fit
  # of 4 phases on 1000 rows ended 0.83 below the maximum when only the
  # two leading ones were).
  for (i in order_runs) {
    f <- reg_finish(rd, short[[i]], ctl)
    if (is.null(best) || f$loglik > best$loglik)
      best <- f
  }
  reg_converged(best, ctl)
}

reg_converged <- function(fit, ctl) {
  fit$converged <- is.finite(fit$loglik) && fit$gmax <= ctl$gradtol
  fit$message <- if (fit$converged) "converged" else
    sprintf("not converged: the largest gradient of the mean log-likelihood in a free parameter is %.2g, above gradtol = %.2g",
            fit$gmax, ctl$gradtol)
  fit
}

# survreg's Weibull fit of the same rows (a start only): its coefficients
# on the internal covariates, and its scale. NULL where survival is not
# there or survreg fails (left truncation is left out of this start).
reg_weibull <- function(rd, y) {
  if (!requireNamespace("survival", quietly = TRUE) || !ncol(rd$X))
    return(NULL)
  yy <- y
  if (inherits(y, "Surv") && identical(attr(y, "type"), "counting"))
    yy <- survival::Surv(unclass(y)[, 2L], unclass(y)[, 3L])
  if (!inherits(yy, "Surv"))
    yy <- survival::Surv(yy)
  X <- rd$X
  off <- rd$off
  f <- tryCatch(suppressWarnings(survival::survreg(yy ~ X + offset(off), weights = rd$w, dist = "weibull")),
                error = function(e) NULL)
  if (is.null(f) || anyNA(stats::coef(f)))
    return(NULL)
  list(beta = unname(stats::coef(f)[-1L]), scale = f$scale)
}

# The internal parameters (theta, internal coefficients) and the reported
# ones: coefficients b = beta / sd and the baseline at x = 0 on the data's
# time scale, rate0 = rate * exp(s m) / scale with m = xbar'b + mean offset,
# s = 1 for "aft", -1 for "ph".
reg_public <- function(rd, prob, rate, beta) {
  m <- sum(rd$mx * beta) + rd$offbar
  sgn <- if (rd$model == "aft") 1 else -1
  list(prob = prob, rate = rate * exp(sgn * m) / rd$scale, coefficients = beta / rd$sdx)
}

# The covariance of (b, prob, rate) at the fit: the inverse of the observed
# information in the internal coordinates (free probabilities without the
# most probable phase's, the centre's rates, the internal coefficients), by
# central differences of the exact gradient, carried to the reported
# parameters by the Jacobian. Probabilities at 0, rates of phases the chain
# cannot reach and rates at the lower bound are held (NA), as in fit_vcov,
# and the least determined parameter in turn where the information is not
# positive definite.
reg_vcov <- function(rd, prob, rate, beta) {
  pn <- length(rate)
  p <- length(beta)
  K <- p + 2L * pn
  V <- matrix(NA_real_, K, K)
  reach <- rev(cumsum(rev(prob)))
  ref <- which.max(prob)
  free_prob <- setdiff(which(prob > 1e-6), ref)
  free_rate <- setdiff(which(reach > 1e-6), which(rate <= exp(theta_bounds(pn)$lower[1L]) * (1 + 1e-6)))
  np <- length(free_prob)
  nr <- length(free_rate)
  k <- np + nr + p
  phi <- c(prob[free_prob], rate[free_rate], beta)
  grad_phi <- function(phi) {
    pp <- prob
    r <- rate
    pp[free_prob] <- phi[seq_len(np)]
    pp[ref] <- 1 - sum(pp[-ref])
    r[free_rate] <- phi[np + seq_len(nr)]
    g <- reg_loglik(rd, pp, r, phi[np + nr + seq_len(p)], TRUE)[-1L]
    gp <- g[seq_len(pn)]
    c(gp[free_prob] - gp[ref], g[pn + free_rate], g[2L * pn + seq_len(p)])
  }
  # Steps relative to each parameter; the coefficients, which may be 0,
  # step by at least 1e-5.
  h <- 1e-5 * pmax(abs(phi), rep(c(0, 1), c(np + nr, p)))
  pr <- seq_len(np)
  h[pr] <- pmin(h[pr], 0.5 * phi[pr], 0.5 * (1 - sum(prob[-ref])) + 1e-300)
  info <- -difference_hessian(grad_phi, phi, h)
  keep <- seq_len(k)
  size <- phi^2
  size[np + nr + seq_len(p)] <- 1
  repeat {
    ch <- tryCatch(chol(info[keep, keep, drop = FALSE]), error = function(e) NULL)
    if (!is.null(ch) || length(keep) <= 1L)
      break
    keep <- keep[-which.min(diag(info)[keep] * size[keep])]
  }
  if (is.null(ch))
    return(V)
  Vf <- matrix(0, k, k)
  Vf[keep, keep] <- chol2inv(ch)
  dropped <- setdiff(seq_len(k), keep)
  # Internal -> (prob all, rate centre all, beta internal) -> reported.
  A <- matrix(0, K, k)
  bi <- seq_len(p)
  A[cbind(p + free_prob, seq_along(free_prob))] <- 1
  A[p + ref, seq_len(np)] <- -1
  A[cbind(p + pn + free_rate, np + seq_along(free_rate))] <- 1
  A[cbind(bi, np + nr + bi)] <- 1
  pub <- reg_public(rd, prob, rate, beta)
  sgn <- if (rd$model == "aft") 1 else -1
  J <- diag(K)
  J[bi, bi] <- diag(1 / rd$sdx, p)
  rr <- p + pn + seq_len(pn)
  J[cbind(rr, rr)] <- pub$rate / rate
  if (p)
    J[rr, bi] <- sgn * outer(pub$rate, rd$mx)
  W <- J %*% A %*% Vf %*% t(A) %*% t(J)
  held_int <- c(setdiff(seq_len(pn), c(free_prob, ref)), pn + setdiff(seq_len(pn), free_rate))
  held <- p + held_int
  if (length(dropped)) {
    map <- c(p + free_prob, p + pn + free_rate, bi)
    held <- c(held, map[dropped])
  }
  W[held, ] <- NA
  W[, held] <- NA
  W
}

# The object of class c("coxreg", "coxfit").
reg_result <- function(fit, rd, call, formula, mt, xlevels, assign, na_action, y, mf) {
  pn <- fit$pn
  cx <- theta_coxian(fit$theta, pn)
  pub <- reg_public(rd, cx$prob, cx$rate, fit$beta)
  loglik <- fit$loglik - rd$events * log(rd$scale)
  names(pub$coefficients) <- rd$names
  V <- reg_vcov(rd, cx$prob, cx$rate, fit$beta)
  nm <- c(rd$names, paste0("prob", seq_len(pn)), paste0("rate", seq_len(pn)))
  dimnames(V) <- list(nm, nm)
  p <- length(fit$beta)
  X <- stats::model.matrix(mt, mf)
  contrasts <- attr(X, "contrasts")
  X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
  off <- stats::model.offset(mf)
  structure(list(coefficients = pub$coefficients, prob = pub$prob, rate = pub$rate,
                 loglik = loglik, vcov = V, nobs = rd$nobs, df = p + 2L * pn - 1L,
                 converged = fit$converged, message = fit$message, iterations = fit$iterations,
                 model = rd$model, call = call, terms = mt, xlevels = xlevels,
                 contrasts = contrasts, x = X, offset = off,
                 formula = formula, pn = pn, assign = assign, na.action = na_action,
                 y = y, weights = if (!all(rd$w == 1) || !all(rd$keep)) {
                   w <- numeric(length(rd$keep)); w[rd$keep] <- rd$w; w },
                 fitted_rows = rd$keep, frame = mf,
                 linear.predictors = {
                   lp <- rep(NA_real_, length(rd$keep))
                   lp[rd$keep] <- drop(rd$X %*% fit$beta) + rd$off + sum(rd$mx * fit$beta) + rd$offbar
                   lp
                 },
                 counts = rd$counts, type = rd$type),
            class = c("coxreg", "coxfit"))
}

# The log-likelihood of a regression fit's rows at the reported parameters
# (coefficients b, baseline prob and rate at x = 0 on the data's time
# scale), with (gradient TRUE) its gradient c(d/db, d/dprob (free
# coordinates), d/drate). For the tests and for profiling.
reg_loglik_public <- function(fit, coefficients, prob, rate, gradient = FALSE) {
  rd <- reg_rows(fit$y, fit$weights, fit$x, fit$offset, fit$model, NULL)
  rd$threads <- 1L
  pn <- length(rate)
  p <- length(coefficients)
  beta <- coefficients * rd$sdx
  m <- sum(rd$mx * beta) + rd$offbar
  sgn <- if (rd$model == "aft") 1 else -1
  rate_c <- rate * rd$scale * exp(-sgn * m)
  v <- reg_loglik(rd, prob, rate_c, beta, gradient)
  v[1L] <- v[1L] - rd$events * log(rd$scale)
  if (!gradient)
    return(v)
  gp <- v[1L + seq_len(pn)]
  gc <- v[1L + pn + seq_len(pn)]
  gb <- v[1L + 2L * pn + seq_len(p)]
  # rate_c depends on b through m (rate held): d rate_c / d beta_j =
  # -sgn rate_c mx_j; beta = b sd.
  gb <- (gb - sgn * sum(gc * rate_c) * rd$mx) * rd$sdx
  unname(c(v[1L], gb, gp, gc * rate_c / rate))
}
