# coxfit.R: the fit object of fitcox and its methods.

# The object: the fit on the unit scale brought back to the data's time
# scale, with the covariance of the estimates.
fit_result <- function(fit, d, call, table) {
  pn <- fit$pn
  rate <- fit$rate / d$scale
  loglik <- fit$loglik - d$events * log(d$scale)
  names_prob <- paste0("prob", seq_len(pn))
  names_rate <- paste0("rate", seq_len(pn))
  V <- fit_vcov(d, fit$prob, fit$rate)
  # Rates on the data's scale are the unit-scale rates over the scale.
  J <- c(rep(1, pn), rep(1 / d$scale, pn))
  V <- V * outer(J, J)
  dimnames(V) <- list(c(names_prob, names_rate), c(names_prob, names_rate))
  structure(list(prob = fit$prob, rate = rate, loglik = loglik, df = 2L * pn - 1L,
                 nobs = d$nobs, pn = pn, converged = fit$converged,
                 iterations = fit$iterations, message = fit$message, vcov = V,
                 call = call, table = table,
                 data = list(time = d$time, censored = d$censored, weights = d$weights, surv = d$surv)),
            class = "coxfit")
}

# The covariance of (prob, rate) on the unit scale: the inverse of the
# observed information in the coordinates prob without one reference phase
# (the most probable) and the rates, by central differences of the exact
# gradient; the reference phase's probability is minus the sum of the others,
# so the matrix over all of prob and rate is singular by construction.
# Probabilities that sit at their bound 0 are held there (their rows are
# NA), as are the rates of phases that the chain cannot reach and a last
# rate at the fitter's lower bound (a phase that censored data let run
# almost for ever). Where the information is still not positive definite
# (a parameter the data hardly determine, whose differences are noise), the
# least determined parameter, by its information on the log scale, is held
# too, in turn, until it is.
fit_vcov <- function(d, prob, rate) {
  pn <- length(rate)
  V <- matrix(NA_real_, 2L * pn, 2L * pn)
  reach <- rev(cumsum(rev(prob)))
  free_prob <- which(prob > 1e-6)
  ref <- which.max(prob)
  free_prob <- setdiff(free_prob, ref)
  free_rate <- which(reach > 1e-6)
  free_rate <- setdiff(free_rate, which(rate <= exp(theta_bounds(pn)$lower[1L]) * (1 + 1e-6)))
  k <- length(free_prob) + length(free_rate)
  if (!k)
    return(V)
  phi <- c(prob[free_prob], rate[free_rate])
  grad_phi <- free_gradient(d, prob, rate, ref, free_prob, free_rate)
  h <- 1e-5 * abs(phi)
  pr <- seq_along(free_prob)
  h[pr] <- pmin(h[pr], 0.5 * phi[pr], 0.5 * (1 - sum(prob[-ref])) + 1e-300)
  info <- -difference_hessian(grad_phi, phi, h)
  keep <- seq_len(k)
  repeat {
    ch <- tryCatch(chol(info[keep, keep, drop = FALSE]), error = function(e) NULL)
    if (!is.null(ch) || length(keep) <= 1L)
      break
    keep <- keep[-which.min(diag(info)[keep] * phi[keep]^2)]
  }
  if (is.null(ch))
    return(V)
  Vf <- matrix(0, k, k)
  Vf[keep, keep] <- chol2inv(ch)
  dropped <- setdiff(seq_len(k), keep)
  # Back to all of prob and rate: prob[ref] = 1 - sum of the free ones.
  A <- matrix(0, 2L * pn, k)
  A[cbind(free_prob, seq_along(free_prob))] <- 1
  A[ref, seq_along(free_prob)] <- -1
  A[cbind(pn + free_rate, length(free_prob) + seq_along(free_rate))] <- 1
  W <- A %*% Vf %*% t(A)
  held <- c(setdiff(seq_len(pn), c(free_prob, ref)), pn + setdiff(seq_len(pn), free_rate),
            c(free_prob, pn + free_rate)[dropped])
  W[held, ] <- NA
  W[, held] <- NA
  W
}

coef.coxfit <- function(object, ...) {
  pn <- length(object$rate)
  structure(c(object$prob, object$rate),
            names = c(paste0("prob", seq_len(pn)), paste0("rate", seq_len(pn))))
}

vcov.coxfit <- function(object, ...) object$vcov

logLik.coxfit <- function(object, ...)
  structure(object$loglik, df = object$df, nobs = object$nobs, class = "logLik")

nobs.coxfit <- function(object, ...) object$nobs

# "observations: n (...)" with the weight of each kind of row: right-
# censored data say "censored", as there is only one kind; otherwise every
# kind present is named.
observations_line <- function(nobs, counts) {
  kinds <- c(right = "right-censored", left = "left-censored", interval = "interval-censored",
             truncated = "left-truncated")
  shown <- names(kinds)[counts[names(kinds)] > 0]
  if (identical(shown, "right"))
    kinds[["right"]] <- "censored"
  paste0("observations: ", format(nobs),
         if (length(shown)) paste0(" (", paste(vapply(counts[shown], format, ""), kinds[shown], collapse = ", "), ")"))
}

# The Hessian of a function by central differences of its gradient grad at
# phi, with the step h[i] in coordinate i, made symmetric.
difference_hessian <- function(grad, phi, h) {
  k <- length(phi)
  H <- matrix(0, k, k)
  for (i in seq_len(k)) {
    up <- phi
    down <- phi
    up[i] <- up[i] + h[i]
    down[i] <- down[i] - h[i]
    H[, i] <- (grad(up) - grad(down)) / (2 * h[i])
  }
  (H + t(H)) / 2
}

print.coxfit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Coxian distribution fitted by maximum likelihood, ", x$pn,
      if (x$pn == 1L) " phase" else " phases", "\n", sep = "")
  d <- x$data
  counts <- d$surv$counts
  if (is.null(counts))
    counts <- c(right = sum(d$weights[d$censored]), left = 0, interval = 0, truncated = 0)
  cat(observations_line(x$nobs, counts), "\n\n", sep = "")
  m <- rbind(prob = x$prob, rate = x$rate)
  colnames(m) <- paste("phase", seq_len(x$pn))
  print_sig(m, digits, ...)
  cat("\nlog-likelihood ", format_sig(x$loglik, digits + 3L), " (df ", x$df, "), AIC ",
      format_sig(-2 * x$loglik + 2 * x$df, digits + 3L), "\n", sep = "")
  if (!is.null(x$table)) {
    cat("\nfits compared (the one shown has the smallest AIC):\n")
    print_table(x$table, digits + 3L)
  }
  if (!x$converged)
    cat("\nwarning: ", x$message, "\n", sep = "")
  invisible(x)
}

summary.coxfit <- function(object, ...) {
  est <- coef(object)
  se <- sqrt(pmax(diag(object$vcov), 0))
  coefficients <- cbind(Estimate = est, `Std. Error` = se)
  dist <- summary(as_coxian(object))
  structure(list(coefficients = coefficients, loglik = object$loglik, df = object$df,
                 nobs = object$nobs, AIC = -2 * object$loglik + 2 * object$df,
                 BIC = -2 * object$loglik + log(object$nobs) * object$df,
                 converged = object$converged, iterations = object$iterations,
                 message = object$message, pn = object$pn, table = object$table,
                 mean = dist$mean, variance = dist$variance, cv = dist$cv,
                 median = dist$median),
            class = "summary.coxfit")
}

print.summary.coxfit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Coxian distribution fitted by maximum likelihood, ", x$pn,
      if (x$pn == 1L) " phase" else " phases",
      " (canonical form: rates in decreasing order)\n\n", sep = "")
  print_sig(x$coefficients, digits, ...)
  cat("\nlog-likelihood ", format_sig(x$loglik, digits + 3L), " on ", x$df,
      " degrees of freedom, ", format(x$nobs), " observations\n", sep = "")
  cat("AIC ", format_sig(x$AIC, digits + 3L), ", BIC ", format_sig(x$BIC, digits + 3L),
      "\n", sep = "")
  cat(x$message, " (", x$iterations, " iterations)\n", sep = "")
  if (!is.null(x$mean)) {
    cat("\nthe fitted distribution:\n")
    print_sig(c(mean = x$mean, variance = x$variance, cv = x$cv, median = x$median), digits, ...)
  }
  if (!is.null(x$table)) {
    cat("\nfits compared:\n")
    print_table(x$table, digits + 3L)
  }
  invisible(x)
}

# The gradient of the log-likelihood of data d in the free parameters phi
# (the probabilities free_prob, the one at ref taking up the rest, and the
# rates free_rate), the others held at prob and rate: a function of phi,
# whose differences give the information.
free_gradient <- function(d, prob, rate, ref, free_prob, free_rate) {
  pn <- length(rate)
  function(phi) {
    p <- prob
    r <- rate
    p[free_prob] <- phi[seq_along(free_prob)]
    p[ref] <- 1 - sum(p[-ref])
    r[free_rate] <- phi[length(free_prob) + seq_along(free_rate)]
    g <- fit_loglik(d, p, r, TRUE)[-1L]
    gp <- g[seq_len(pn)]
    c(gp[free_prob] - gp[ref], g[pn + free_rate])
  }
}
