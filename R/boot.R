# boot.R: bootstrap refits of a Coxian fit, and the intervals that
# predict() forms from them: percentile, bias-corrected and accelerated
# (BCa), and studentized (bootstrap-t).
#
# Replicate r draws its data from a random number stream of its own, the
# r-th of a sequence of L'Ecuyer-CMRG streams (parallel::nextRNGStream) that
# starts at the seed, so that the refits are the same whatever the number of
# cores and whichever core runs them. Every refit starts at the fit and runs
# the fitter's optimiser to convergence from there.

boot_coxfit <- function(fit, R = 200, type = c("nonparametric", "parametric"), cores = 1,
                        seed = NULL, control = list()) {
  call <- sys.call()
  if (!inherits(fit, "coxfit"))
    fail("'fit' must be a fit of fitcox()", call)
  if (inherits(fit, "coxreg"))
    fail("boot_coxfit refits covariate-free fits: a regression fit's intervals come from vcov(fit) and confint(fit)", call)
  type <- match.arg(type)
  if (!is.numeric(R) || length(R) != 1L || is.na(R) || R < 1 || R != trunc(R))
    fail("'R' must be a positive whole number of refits", call)
  if (!is.numeric(cores) || length(cores) != 1L || is.na(cores) || cores < 1 || cores != trunc(cores))
    fail("'cores' must be a positive whole number", call)
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed)))
    fail("'seed' must be a single number, or NULL", call)
  ctl <- fit_control(utils::modifyList(list(maxit = 200L), control), call)
  rows <- fit_rows(fit)
  if (type == "parametric" && (any(rows$entry > 0) || any(!is.finite(rows$hi) & rows$lo == 0) ||
                               any(rows$lo != rows$hi & is.finite(rows$hi))))
    fail("the parametric bootstrap takes exact and right-censored times only: use type = \"nonparametric\" for left-truncated, left- or interval-censored data",
         call)
  # Without a seed, the streams' seed is drawn from the session's generator,
  # which moves on by that one draw; with a seed, the session's generator is
  # left as it was.
  if (is.null(seed))
    seed <- sample.int(.Machine$integer.max, 1L)
  saved <- save_rng()
  on.exit(restore_rng(saved))
  streams <- rng_streams(seed, R)
  censoring <- if (type == "parametric") censoring_distribution(rows)
  one <- function(r) {
    draw <- with_state(streams[[r]], if (type == "nonparametric") resample_rows(rows) else
      simulate_rows(rows, fit, censoring))
    tryCatch(refit_rows(draw, fit, ctl), error = function(e) NULL)
  }
  refits <- run_replicates(seq_len(R), one, as.integer(cores))
  failed <- vapply(refits, is.null, NA)
  pn <- fit$pn
  take <- function(name, width)
    t(vapply(refits, function(f) if (is.null(f)) rep(NA_real_, width) else f[[name]], numeric(width)))
  P <- matrix(take("prob", pn), R)
  Q <- matrix(take("rate", pn), R)
  colnames(P) <- paste0("prob", seq_len(pn))
  colnames(Q) <- paste0("rate", seq_len(pn))
  # Each refit's covariance, a row of the 2 pn by 2 pn matrix by columns.
  V <- matrix(take("vcov", 4L * pn^2), R)
  structure(list(prob = P, rate = Q, loglik = as.vector(take("loglik", 1L)), vcov = V,
                 converged = !failed & as.vector(take("converged", 1L)) > 0,
                 failed = sum(failed), type = type, R = as.integer(R), seed = seed,
                 fit = list(prob = fit$prob, rate = fit$rate, loglik = fit$loglik), pn = pn,
                 call = call),
            class = "coxboot")
}

print.coxboot <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Bootstrap of a Coxian fit, ", x$pn, if (x$pn == 1L) " phase" else " phases", ": ",
      x$R, " ", x$type, " refits (", sum(x$converged), " converged, ", x$failed, " failed)\n\n",
      sep = "")
  est <- c(x$fit$prob, x$fit$rate)
  B <- cbind(x$prob, x$rate)
  m <- cbind(estimate = est, `bootstrap SE` = apply(B, 2L, stats::sd, na.rm = TRUE))
  rownames(m) <- colnames(B)
  print(signif(m, digits), ...)
  invisible(x)
}

# The rows of the fit's data as (lo, hi, entry, weights): T in (lo, hi],
# lo == hi for an exact time, hi = Inf for a right-censored one, lo = 0 for
# a left-censored one, entry > 0 for a left-truncated one.
fit_rows <- function(fit) {
  d <- fit$data
  s <- d$surv
  if (!is.null(s$lo))
    return(list(lo = s$lo, hi = s$hi, entry = s$entry, weights = s$weights))
  list(lo = d$time, hi = ifelse(d$censored, Inf, d$time), entry = rep(0, length(d$time)),
       weights = d$weights)
}

# The rows as fitcox takes them: times with a censoring indicator where
# they are exact or right-censored, otherwise a Surv object (of type
# "counting" for left-truncated rows, else "interval").
rows_data <- function(rows) {
  exact <- rows$lo == rows$hi
  right <- !exact & rows$hi == Inf
  if (all(exact | right) && all(rows$entry == 0))
    return(list(x = rows$lo, censored = right, weights = rows$weights))
  if (all(exact | right)) {
    m <- cbind(start = rows$entry, stop = rows$lo, status = as.double(exact))
    x <- structure(m, type = "counting", class = "Surv")
  } else {
    left <- !exact & !right & rows$lo == 0
    status <- ifelse(exact, 1, ifelse(right, 0, ifelse(left, 2, 3)))
    t1 <- ifelse(left, rows$hi, rows$lo)
    t2 <- ifelse(status == 3, rows$hi, t1)
    x <- structure(cbind(time1 = t1, time2 = t2, status = status), type = "interval", class = "Surv")
  }
  list(x = x, censored = NULL, weights = rows$weights)
}

# A nonparametric resample of the rows. Whole weights count individuals, so
# the resample draws sum(weights) individuals (each row's new weight is its
# count in a multinomial draw); otherwise (fractional weights) it draws as
# many rows as there are, each keeping its weight.
resample_rows <- function(rows) {
  w <- rows$weights
  n <- length(w)
  N <- sum(w)
  if (all(w == round(w)) && N <= .Machine$integer.max) {
    neww <- as.vector(stats::rmultinom(1L, N, w / N))
  } else {
    neww <- w * tabulate(sample.int(n, n, replace = TRUE), n)
  }
  keep <- neww > 0
  list(lo = rows$lo[keep], hi = rows$hi[keep], entry = rows$entry[keep], weights = neww[keep])
}

# The distribution of the censoring times: the Kaplan-Meier estimate with
# the censored rows as events (an event at the same time as a censoring is
# still at risk of it). Its atoms and their masses; the mass left beyond the
# last censoring time is that of no censoring (an atom at Inf).
censoring_distribution <- function(rows) {
  cens <- rows$hi == Inf
  if (!any(cens))
    return(list(at = Inf, mass = 1))
  t <- rows$lo
  w <- rows$weights
  u <- sort(unique(t[cens]))
  events <- as.vector(rowsum(w[cens], factor(t[cens], levels = u), reorder = TRUE))
  at_risk <- vapply(u, function(v) sum(w[t >= v]), 0)
  G <- cumprod(1 - events / at_risk)
  mass <- -diff(c(1, G))
  list(at = c(u, Inf), mass = c(mass, max(0, G[length(G)])))
}

# Times drawn from the fit, censored by times drawn from the censoring
# distribution. Whole weights count individuals (each drawn on its own);
# fractional weights stay with their rows.
simulate_rows <- function(rows, fit, censoring) {
  w <- rows$weights
  whole <- all(w == round(w)) && sum(w) <= 1e7
  n <- if (whole) sum(w) else length(w)
  t <- rcox(n, fit$prob, fit$rate)
  cens <- censoring$at[sample.int(length(censoring$at), n, replace = TRUE, prob = censoring$mass)]
  seen <- t <= cens
  lo <- ifelse(seen, t, cens)
  list(lo = lo, hi = ifelse(seen, t, Inf), entry = rep(0, n), weights = if (whole) rep(1, n) else w)
}

# The refit of resampled rows from the fit's parameters: the optimiser's
# run and finish, as fitcox does for its finalists.
refit_rows <- function(rows, fit, ctl) {
  a <- rows_data(rows)
  d <- fit_data(a$x, a$weights, a$censored, NULL)
  d$threads <- 1L
  pn <- fit$pn
  if (pn == 1L && !is.null(d$exponential)) {
    r <- list(prob = 1, rate = d$exponential, gmax = 0)
  } else {
    s <- canonical_coxian(fit$prob, fit$rate * d$scale)
    r <- fit_finish(d, fit_run(d, s$prob, s$rate, min(ctl$screen_iter, ctl$maxit), ctl), ctl)
  }
  # The refit's covariance as fitcox gives it, for studentized intervals.
  V <- tryCatch(fit_vcov(d, r$prob, r$rate), error = function(e) matrix(NA_real_, 2L * pn, 2L * pn))
  J <- c(rep(1, pn), rep(1 / d$scale, pn))
  list(prob = r$prob, rate = r$rate / d$scale,
       loglik = fit_loglik(d, r$prob, r$rate, stepped = FALSE) - d$events * log(d$scale),
       converged = as.double(r$gmax <= ctl$gradtol), vcov = as.vector(V * outer(J, J)))
}

# The seeds of R consecutive L'Ecuyer-CMRG streams starting at seed.
rng_streams <- function(seed, R) {
  with_stream(seed, {
    s <- get(".Random.seed", envir = globalenv())
    streams <- vector("list", R)
    for (r in seq_len(R)) {
      streams[[r]] <- s
      s <- parallel::nextRNGStream(s)
    }
    streams
  }, kind = "L'Ecuyer-CMRG")
}

# Evaluates expr from the generator state `state` (an L'Ecuyer-CMRG seed),
# restoring the generator afterwards.
with_state <- function(state, expr) {
  saved <- save_rng()
  on.exit(restore_rng(saved))
  RNGkind("L'Ecuyer-CMRG", "Inversion", "Rejection")
  assign(".Random.seed", state, envir = globalenv())
  expr
}

# fun over the replicates, on `cores` processes: forked on Unix, a socket
# cluster elsewhere. Each replicate sets its own stream, so the results do
# not depend on how the replicates are shared out.
run_replicates <- function(index, fun, cores) {
  cores <- min(cores, length(index))
  if (cores <= 1L)
    return(lapply(index, fun))
  if (.Platform$OS.type == "unix")
    return(parallel::mclapply(index, fun, mc.cores = cores, mc.set.seed = FALSE))
  cl <- parallel::makePSOCKcluster(cores)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(p) .libPaths(p), .libPaths())
  parallel::parLapply(cl, index, fun)
}

# The refits' values of a quantity at the points `at` (rows: the refits
# that did not fail; columns: the points).
boot_quantity <- function(type, at, boot) {
  ok <- !is.na(boot$loglik)
  P <- boot$prob[ok, , drop = FALSE]
  Q <- boot$rate[ok, , drop = FALSE]
  m <- nrow(P)
  if (!m)
    fail("every refit of the bootstrap failed", NULL)
  if (type == "mean")
    return(matrix(mcox(rep(1, m), P, Q), m))
  xx <- rep(at, each = m)
  matrix(quantity_of_coxian(type, xx, P, Q), m)
}

# Percentile limits from the refits' values b (a column per point); a
# simultaneous band is the estimate's transformed value plus and minus c
# bootstrap standard deviations on the scale of the pointwise intervals,
# with c the level quantile over the refits of their largest standardised
# deviation.
boot_limits <- function(q, b, level, band, type, at, boot) {
  a <- (1 - level) / 2
  if (band == "pointwise") {
    lim <- apply(b, 2L, stats::quantile, probs = c(a, 1 - a), names = FALSE, na.rm = TRUE, type = 7L)
    return(list(lower = lim[1L, ], upper = lim[2L, ]))
  }
  ub <- if (q$scale == "cloglog") log(boot_quantity("cumhaz", at, boot)) else log(b)
  ub[!is.finite(ub)] <- NA
  s <- apply(ub, 2L, stats::sd, na.rm = TRUE)
  ok <- is.finite(s) & s > 0 & !q$degenerate
  dev <- abs(sweep(ub[, ok, drop = FALSE], 2L, q$u[ok])) / rep(s[ok], each = nrow(ub))
  crit <- unname(stats::quantile(apply(dev, 1L, max, na.rm = TRUE), level, type = 1L))
  s[!ok] <- 0
  lim <- scale_limits(q, q$u - crit * s, q$u + crit * s)
  lim$critical <- crit
  lim
}

# The score of each row of the fit's data: the gradient over (prob, rate)
# at the fit of the row's log-likelihood term, log f(t) for an exact time,
# log(S(lo) - S(hi)) for a censored row, less log S(entry) for a
# left-truncated one. A matrix with a row for each row of the data.
row_scores <- function(fit) {
  rows <- fit_rows(fit)
  prob <- fit$prob
  rate <- fit$rate
  # d log S(t) over (prob, rate) is -d H(t); 0 at t = 0 and t = Inf.
  dlogS <- function(t) {
    out <- matrix(0, length(t), 2L * length(rate))
    ok <- t > 0 & is.finite(t)
    if (any(ok)) {
      s <- derived_quantity("survival", t[ok], prob, rate)
      out[ok, ] <- -s$gradient * s$H
    }
    out
  }
  exact <- rows$lo == rows$hi
  S <- matrix(0, length(rows$lo), 2L * length(rate))
  if (any(exact))
    S[exact, ] <- derived_quantity("density", rows$lo[exact], prob, rate)$gradient
  if (any(!exact)) {
    # (S(lo) dlogS(lo) - S(hi) dlogS(hi)) / (S(lo) - S(hi)), relative to S(lo).
    lo <- rows$lo[!exact]
    hi <- rows$hi[!exact]
    ratio <- exp(pcox(hi, prob, rate, lower.tail = FALSE, log.p = TRUE) -
                   pcox(lo, prob, rate, lower.tail = FALSE, log.p = TRUE))
    ratio[!is.finite(hi)] <- 0
    S[!exact, ] <- (dlogS(lo) - ratio * dlogS(hi)) / (1 - ratio)
  }
  truncated <- rows$entry > 0
  if (any(truncated))
    S[truncated, ] <- S[truncated, , drop = FALSE] - dlogS(rows$entry[truncated])
  S
}

# The empirical influence of each row of the fit's data on the quantity q
# (on the quantity's own scale, up to a positive factor): L_i = s_i' V g,
# with s_i the row's score, V = vcov(fit) and g the gradient of the
# quantity. As V is the image of the free parameters' covariance, s_i' V g
# is the one-step change of the quantity when row i gains weight, in the
# free parameters; parameters held at a bound count as fixed. Returns a
# rows by points matrix, and the rows' weights.
row_influence <- function(fit, q) {
  V <- fit$vcov
  V[is.na(V)] <- 0
  # The quantity's own gradient from that of its transformed value u:
  # d value = value d u on the log scale; d S = -S H d u and d F = S H d u
  # on log H.
  dvalue <- switch(q$scale, log = q$estimate,
                   cloglog = if (q$type == "survival") -q$S * q$H else q$S * q$H)
  G <- q$gradient * dvalue
  list(L = row_scores(fit) %*% V %*% t(G), weights = fit_rows(fit)$weights)
}

# The acceleration of BCa intervals from the empirical influence:
# a = sum w L^3 / (6 (sum w L^2)^(3/2)), a value for each point.
bca_acceleration <- function(fit, q) {
  inf <- row_influence(fit, q)
  L <- inf$L
  w <- inf$weights
  L <- sweep(L, 2L, colSums(w * L) / sum(w))
  den <- colSums(w * L^2)
  a <- colSums(w * L^3) / (6 * den^1.5)
  a[!is.finite(a)] <- 0
  a
}

# BCa limits from the refits' values b (a column per point): the
# percentiles at the levels pnorm(z0 + (z0 + z) / (1 - a (z0 + z))) for
# z = qnorm(alpha), qnorm(1 - alpha), with z0 = qnorm of the share of refits
# below the estimate (ties counted half) and a the acceleration. The share
# is kept within half a refit of 0 and 1, so that z0 stays finite.
bca_limits <- function(q, b, level, a) {
  alpha <- (1 - level) / 2
  z <- stats::qnorm(c(alpha, 1 - alpha))
  lower <- upper <- numeric(ncol(b))
  for (j in seq_len(ncol(b))) {
    v <- b[, j]
    v <- v[!is.na(v)]
    m <- length(v)
    share <- (sum(v < q$estimate[j]) + 0.5 * sum(v == q$estimate[j])) / m
    share <- min(max(share, 0.5 / m), 1 - 0.5 / m)
    z0 <- stats::qnorm(share)
    adj <- stats::pnorm(z0 + (z0 + z) / (1 - a[j] * (z0 + z)))
    lim <- stats::quantile(v, adj, names = FALSE, type = 7L)
    lower[j] <- lim[1L]
    upper[j] <- lim[2L]
  }
  d <- q$degenerate
  lower[d] <- q$estimate[d]
  upper[d] <- q$estimate[d]
  list(lower = lower, upper = upper)
}

# Studentized (bootstrap-t) limits on the scale of the delta intervals:
# u - t_{1 - alpha} se(u) and u - t_alpha se(u), with t the quantiles over
# the refits of (u_r - u) / se_r, each refit's se_r by the delta method
# from its own covariance. Refits without a covariance are left out; the
# number used is the attribute "studentized" of the limits.
t_limits <- function(q, su, level, type, at, boot) {
  ok <- !is.na(boot$loglik)
  P <- boot$prob[ok, , drop = FALSE]
  Q <- boot$rate[ok, , drop = FALSE]
  Vs <- boot$vcov[ok, , drop = FALSE]
  k <- 2L * ncol(P)
  tt <- matrix(NA_real_, nrow(P), length(q$u))
  for (r in seq_len(nrow(P))) {
    V <- matrix(Vs[r, ], k)
    if (all(is.na(V)))
      next
    V[is.na(V)] <- 0
    qr <- derived_quantity(type, at, P[r, ], Q[r, ])
    se <- sqrt(pmax(rowSums((qr$gradient %*% V) * qr$gradient), 0))
    v <- (qr$u - q$u) / se
    v[!is.finite(v)] <- NA
    tt[r, ] <- v
  }
  alpha <- (1 - level) / 2
  lim <- apply(tt, 2L, function(v) if (sum(!is.na(v)) < 2L) c(NA_real_, NA_real_) else
    stats::quantile(v, c(alpha, 1 - alpha), names = FALSE, na.rm = TRUE, type = 7L))
  out <- scale_limits(q, q$u - lim[2L, ] * su, q$u - lim[1L, ] * su)
  attr(out, "studentized") <- min(colSums(!is.na(tt))[!q$degenerate], nrow(tt))
  out
}
