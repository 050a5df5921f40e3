# flexsurv.R: Coxians as a custom distribution of flexsurv::flexsurvreg.
#
# A Coxian of pn phases is described by named scalar parameters:
#   mean                   the mean of the distribution (> 0; log scale)
#   ratio1 .. ratio<pn-1>  rate[k] / rate[k + 1] (> 0; log scale)
#   stop1 .. stop<pn-1>    the probability of leaving after phase k once
#                          it is reached (in [0, 1]; logit scale)
# so that prob[k] = stop[k] prod(1 - stop[i], i < k), the last phase always
# ends the chain, and every point of the transformed space is a Coxian.
# The ratios and stopping probabilities fix the distribution up to a factor
# of time and the mean sets that factor: covariates on the mean (flexsurv's
# location) multiply every rate by exp(-x'b), an accelerated failure time
# model with T = T0 exp(x'b). The ratios may be below 1: the phases need
# not be in the canonical order (canonical.R), and several parameter values
# can give the same distribution.
#
# flexsurvreg finds the functions of a distribution named "coxian" by name
# (dcoxian, pcoxian, hcoxian, Hcoxian, qcoxian, rcoxian, mean_coxian,
# rmst_coxian) where it is called, so they are exported. They take the
# shape parameters through ... by name, for any number of phases, and
# evaluate one Coxian per row of the recycled parameters by the matrix
# interface of dcox and its siblings (rows.R). Parameters that describe no
# distribution give NaN with a warning, as stats' functions do, so that the
# optimiser can step back from them.

flexsurv_coxian <- function(pn) {
  if (missing(pn) || !is.numeric(pn) || length(pn) != 1L || is.na(pn) || pn < 1 || pn > 64 ||
      pn != trunc(pn))
    fail("'pn' must be a whole number of phases between 1 and 64", sys.call())
  pn <- as.integer(pn)
  k <- seq_len(pn - 1L)
  pars <- c("mean", sprintf("ratio%d", k), sprintf("stop%d", k))
  force(pn)
  list(name = "coxian", pars = pars, location = "mean",
       transforms = c(list(log), rep(list(log), pn - 1L), rep(list(stats::qlogis), pn - 1L)),
       inv.transforms = c(list(exp), rep(list(exp), pn - 1L), rep(list(stats::plogis), pn - 1L)),
       inits = function(t, mf, mml, aux) flexsurv_coxian_inits(pn, t, mf))
}

# Starting values on the natural scale: the covariate-free fit of fitcox to
# the model frame's response and weights (any type of censoring fitcox
# accepts). flexsurvmix passes the whole frame with the times of one
# component only (t): those are then fitted, as exact times. The stopping
# probabilities are kept off 0 and 1, whose logits are infinite.
flexsurv_coxian_inits <- function(pn, t, mf = NULL) {
  y <- if (!is.null(mf)) stats::model.response(mf)
  if (inherits(y, "Surv") && NROW(y) == length(t)) {
    w <- mf[["(weights)"]]
    fit <- suppressWarnings(fitcox(y, pn, weights = w))
  } else {
    fit <- suppressWarnings(fitcox(t[t > 0 & t < Inf], pn))
  }
  coxian_flexsurv_pars(fit$prob, fit$rate)
}

# The named parameters (mean, ratio, stop) of the Coxian (prob, rate).
coxian_flexsurv_pars <- function(prob, rate, floor = 1e-6) {
  pn <- length(rate)
  k <- seq_len(pn - 1L)
  h <- pmin(pmax(stop_given_reached(prob)[k], floor), 1 - floor)
  stats::setNames(c(mcox(1, prob, rate), rate[k] / rate[k + 1L], h),
                  c("mean", sprintf("ratio%d", k), sprintf("stop%d", k)))
}

# The Coxians the parameters describe, one per element of the recycled
# parameter vectors (flexsurv passes vectors, or one-column matrices, as
# long as the points). shape is the list of ... of the calling function.
# Returns ok (the elements that are Coxians), na (elements with a missing
# parameter) and mean; and either shared, the Coxian of mean 1 whose
# multiples in time all elements are when they have the same shape (as
# with covariates on the mean only), or prob, rate and reach, matrices of
# one row per element (expand_rows gives those for shared too).
coxian_flexsurv_rows <- function(mean, shape, call) {
  nm <- names(shape)
  if (length(shape) && (is.null(nm) || any(!nzchar(nm))))
    fail("the parameters after 'mean' must be named ratio1, ratio2, ... and stop1, stop2, ...", call)
  m <- length(shape) %/% 2L
  want <- if (m) c(paste0("ratio", seq_len(m)), paste0("stop", seq_len(m))) else character(0)
  if (length(shape) %% 2L || !setequal(nm, want) || anyDuplicated(nm))
    fail(sprintf("a Coxian of %d phases has the parameters mean, %s; not %s",
                 m + 1L, if (m) paste(c(want[1L], "...", want[m], want[m + 1L], "...", want[2L * m]),
                                      collapse = ", ") else "and no other",
                 paste(c("mean", nm), collapse = ", ")), call)
  args <- c(list(mean = mean), shape[want])
  for (a in names(args))
    if (!is.numeric(args[[a]]) && !(is.logical(args[[a]]) && all(is.na(args[[a]]))))
      fail(sprintf("'%s' must be numeric", a), call)
  rows <- if (any(lengths(args) == 0L)) 0L else max(lengths(args))
  v <- lapply(args, as.double)
  pn <- m + 1L
  mu <- rep_len(v$mean, rows)
  sh <- v[-1L]
  shared <- rows > 0L && all(vapply(sh, function(a) length(a) == 1L || (!anyNA(a) && min(a) == max(a)), NA))
  if (shared)
    sh <- lapply(sh, `[`, 1L)
  n_sh <- if (shared) 1L else rows
  sh <- lapply(sh, rep_len, n_sh)
  ratio <- matrix(as.double(unlist(sh[seq_len(m)], use.names = FALSE)), n_sh, m)
  stop_ <- matrix(as.double(unlist(sh[seq_len(m) + m], use.names = FALSE)), n_sh, m)
  sh_na <- rowSums(is.na(ratio)) > 0 | rowSums(is.na(stop_)) > 0
  sh_ok <- !sh_na & rowSums(!(is.finite(ratio) & ratio > 0)) == 0 &
    rowSums(!(stop_ >= 0 & stop_ <= 1)) == 0
  sh_ok[is.na(sh_ok)] <- FALSE
  ratio[!sh_ok, ] <- 1
  stop_[!sh_ok, ] <- 0.5
  # Log rates of the shape (last rate 1), the probabilities of reaching
  # each phase, and the shape's mean, the sum of the mean times spent in
  # the phases; unit is the rates of the Coxian of mean 1.
  lr <- matrix(0, n_sh, pn)
  reach <- matrix(1, n_sh, pn)
  for (k in rev(seq_len(m)))
    lr[, k] <- lr[, k + 1L] + log(ratio[, k])
  for (k in seq_len(m))
    reach[, k + 1L] <- reach[, k] * (1 - stop_[, k])
  prob <- reach * cbind(stop_, 1)
  unit <- exp(lr + log(rowSums(reach * exp(-lr))))
  na <- is.na(mu) | sh_na
  ok <- !na & is.finite(mu) & mu > 0 & sh_ok
  ok[is.na(ok)] <- FALSE
  mu[!ok] <- 1
  # Rates that overflow or underflow describe no Coxian either.
  top <- low <- unit[, 1L]
  for (k in seq_len(m) + 1L) {
    top <- pmax(top, unit[, k])
    low <- pmin(low, unit[, k])
  }
  ok <- ok & is.finite(top / mu) & low / mu > 0
  r <- list(ok = ok, na = na, mean = mu, rows = rows, pn = pn)
  if (shared)
    r$shared <- list(prob = prob[1L, ], rate = unit[1L, ], reach = reach[1L, ])
  else
    r[c("prob", "rate", "reach")] <- list(prob, unit / mu, reach)
  r
}

# The matrices of one row per element of a shared shape.
expand_rows <- function(r) {
  if (is.null(r$shared))
    return(r)
  one <- function(v) matrix(v, r$rows, r$pn, byrow = TRUE)
  r$prob <- one(r$shared$prob)
  r$rate <- one(r$shared$rate) / r$mean
  r$reach <- one(r$shared$reach)
  r$shared <- NULL
  r
}

# fun (dcox, pcox, hcox, Hcox or qcox) at the points x, recycled against the
# Coxians of the parameters as stats recycles: NA where a parameter is NA,
# NaN with a warning where the parameters describe no Coxian.
coxian_flexsurv_values <- function(fun, x, mean, shape, call, ...) {
  r <- coxian_flexsurv_rows(mean, shape, call)
  if (!length(x) || !r$rows)
    return(numeric(0))
  if (!is.numeric(x) && !(is.logical(x) && all(is.na(x))))
    fail(sprintf("'%s' must be numeric", if (identical(fun, qcox)) "p" else "x"), call)
  n <- max(length(x), r$rows)
  x <- rep_len(as.double(x), n)
  row <- rep_len(seq_len(r$rows), n)
  out <- rep(NaN, n)
  good <- r$ok[row]
  # flexsurvreg asks for the distribution function of every row at its
  # entry time (0 without truncation) and at Inf; those values need no
  # evaluation.
  if (identical(fun, pcox)) {
    a <- list(...)
    ends <- good & !is.na(x) & (x <= 0 | x == Inf)
    at_end <- (x[ends] == Inf) == a$lower.tail
    out[ends] <- if (a$log.p) ifelse(at_end, 0, -Inf) else as.double(at_end)
    good <- good & !ends
  }
  if (any(good)) {
    used <- row[good]
    one <- r$shared
    if (is.null(one)) {
      out[good] <- fun(x[good], r$prob[used, , drop = FALSE], r$rate[used, , drop = FALSE], ...)
    } else {
      # Rows that differ in their mean only are one Coxian on time scales
      # of their means: T = mean T1 with T1 of mean 1, so the density and
      # the hazard are divided by the mean and quantiles multiplied by it,
      # and one evaluation serves every row.
      mu <- r$mean[used]
      a <- list(...)
      if (identical(fun, qcox)) {
        out[good] <- fun(x[good], one$prob, one$rate, ...) * mu
      } else {
        v <- fun(x[good] / mu, one$prob, one$rate, ...)
        if (identical(fun, dcox) || identical(fun, hcox))
          v <- if (a$log) v - log(mu) else v / mu
        out[good] <- v
      }
    }
  }
  out[r$na[row]] <- NA
  if (any(is.nan(out) & !is.na(x) & !r$na[row]))
    warning(simpleWarning("NaNs produced", call))
  out
}

dcoxian <- function(x, mean = 1, ..., log = FALSE)
  coxian_flexsurv_values(dcox, x, mean, list(...), sys.call(), log = log)

pcoxian <- function(q, mean = 1, ..., lower.tail = TRUE, log.p = FALSE)
  coxian_flexsurv_values(pcox, q, mean, list(...), sys.call(), lower.tail = lower.tail,
                         log.p = log.p)

qcoxian <- function(p, mean = 1, ..., lower.tail = TRUE, log.p = FALSE)
  coxian_flexsurv_values(qcox, p, mean, list(...), sys.call(), lower.tail = lower.tail,
                         log.p = log.p)

hcoxian <- function(x, mean = 1, ..., log = FALSE)
  coxian_flexsurv_values(hcox, x, mean, list(...), sys.call(), log = log)

Hcoxian <- function(x, mean = 1, ..., log = FALSE)
  coxian_flexsurv_values(Hcox, x, mean, list(...), sys.call(), log = log)

# n draws (or length(n) when n is a vector), draw i from the Coxian of
# element i of the recycled parameters.
rcoxian <- function(n, mean = 1, ...) {
  call <- sys.call()
  r <- coxian_flexsurv_rows(mean, list(...), call)
  if (length(n) != 1L)
    n <- length(n)
  if (!is.numeric(n) || is.na(n) || n < 0)
    fail("'n' must be a non-negative number, or a vector whose length is the number of draws", call)
  n <- trunc(n)
  if (!n)
    return(numeric(0))
  if (!r$rows)
    fail("the parameters must have at least one element", call)
  row <- rep_len(seq_len(r$rows), n)
  out <- rep(NaN, n)
  good <- r$ok[row]
  one <- r$shared
  if (any(good))
    out[good] <- if (is.null(one))
      rcox(sum(good), r$prob[row[good], , drop = FALSE], r$rate[row[good], , drop = FALSE])
    else rcox(sum(good), one$prob, one$rate) * r$mean[row[good]]
  out[r$na[row]] <- NA
  if (any(!good & !r$na[row]))
    warning(simpleWarning("NaNs produced", call))
  out
}

# The mean is the location parameter itself.
mean_coxian <- function(mean = 1, ...) {
  r <- coxian_flexsurv_rows(mean, list(...), sys.call())
  out <- rep_len(as.double(mean), r$rows)
  out[!r$ok] <- NaN
  out[r$na] <- NA
  if (any(!r$ok & !r$na))
    warning(simpleWarning("NaNs produced", sys.call()))
  out
}

# The restricted mean E[min(T, t) - start | T > start], the integral of
# S(u) / S(start) over (start, t). The integral of S over (t, Inf) is the
# sum over the phases j of the mean time spent in phase j, reach[j] /
# rate[j], times the survival at t of the chain entered at phase j (phases
# j to pn, a Coxian), so
#   integral of S over (start, t) = sum_j reach[j] / rate[j] (S_j(start) - S_j(t)),
# a sum of non-negative terms; each difference is formed from the
# distribution functions where they are the smaller.
rmst_coxian <- function(t, mean = 1, ..., start = 0) {
  call <- sys.call()
  r <- expand_rows(coxian_flexsurv_rows(mean, list(...), call))
  if (!is.numeric(t) || !is.numeric(start))
    fail("'t' and 'start' must be numeric", call)
  if (!length(t) || !length(start) || !r$rows)
    return(numeric(0))
  n <- max(length(t), length(start), r$rows)
  t <- rep_len(as.double(t), n)
  start <- rep_len(as.double(start), n)
  row <- rep_len(seq_len(r$rows), n)
  out <- rep(NaN, n)
  good <- r$ok[row] & !is.na(t) & !is.na(start)
  if (any(good)) {
    i <- row[good]
    a <- pmax(start[good], 0)
    b <- pmax(t[good], a)
    pn <- r$pn
    total <- numeric(length(i))
    for (j in seq_len(pn)) {
      w <- r$reach[i, j] / r$rate[i, j]
      live <- w > 0
      if (!any(live))
        next
      # The chain entered at phase j: its stopping probabilities are those
      # of phases j to pn over the probability of reaching j.
      keep <- j:pn
      P <- r$prob[i[live], keep, drop = FALSE] / r$reach[i[live], j]
      R <- r$rate[i[live], keep, drop = FALSE]
      d <- pcox(b[live], P, R) - (Fa <- pcox(a[live], P, R))
      high <- Fa >= 0.5
      if (any(high)) {
        Ph <- P[high, , drop = FALSE]
        Rh <- R[high, , drop = FALSE]
        d[high] <- pcox(a[live][high], Ph, Rh, lower.tail = FALSE) -
          pcox(b[live][high], Ph, Rh, lower.tail = FALSE)
      }
      total[live] <- total[live] + w[live] * pmax(d, 0)
    }
    out[good] <- total * exp(-pcox(a, r$prob[i, , drop = FALSE], r$rate[i, , drop = FALSE],
                                   lower.tail = FALSE, log.p = TRUE))
    out[good][t[good] < start[good]] <- 0
  }
  out[(r$na[row] | is.na(t) | is.na(start))] <- NA
  if (any(is.nan(out)))
    warning(simpleWarning("NaNs produced", call))
  out
}
