# coxreg_loglik.R: the log-likelihood of a Coxian regression and its exact
# gradient, row by row on the unit time scale of the fit.
#
# The rows are those of fitcox's data model (reg_rows in coxreg.R): a time
# T in (lo, hi], exact when lo == hi, right-censored when hi = Inf, left-
# censored when lo = 0, seen only because T > entry where entry > 0, with a
# weight. Rows are not merged: every row has its own covariates.
#
# The covariates are centred and scaled internally (the columns of rd$X),
# and the baseline parameters are those of a Coxian at the centre:
#
#   "aft": row i is the Coxian with rates rate * exp(-eta_i), eta_i = x_i'b;
#          its terms are the centre's at the scaled times u = t exp(-eta_i)
#          (minus eta_i for an exact time). By the homogeneity of the Coxian
#          in (rate, 1/time), d term / d eta = -sum_k rate_k d term / d rate_k
#          at the scaled point, so the coefficients' gradient is minus the
#          rate gradient of the same points weighted by w_i x_ij, dotted with
#          the rates.
#   "ph":  S(t | x_i) = S0(t)^c_i, c_i = exp(x_i'b) on the user's covariates,
#          with the baseline S0 the Coxian of rates rate * exp(-m), m = xbar'b
#          plus the mean offset (so that for one phase rate is the hazard at
#          the centre). The terms
#            exact      log c + log f0 + (c - 1) log S0
#            right      c log S0
#            left       log(1 - S0^c)
#            interval   c log S0(a) + log(1 - (S0(b) / S0(a))^c)
#            truncation -c log S0(entry)
#          are formed from log f0, log S0 and the baseline's interval
#          probability on the log scale, with expm1 and log1p, so that none
#          underflows or cancels. Their (prob, rate) gradient is a weighted
#          sum of the gradients of log f0 and log S0, the weights depending
#          on the values; their derivative in eta needs the values only.
#
# Values are the exact engine's; gradients come from the stepped native
# evaluation (relative error about 1e-13) with signed weights, one call for
# (prob, rate) and, for "aft", one for each coefficient.

# The gradient of sum w log f(x) + sum v log S(y) over (prob, rate) (prob as
# free coordinates), for unsorted points with signed weights.
reg_native_gradient <- function(x, wx, y, wy, prob, rate, threads) {
  ox <- order(x)
  oy <- order(y)
  .Call(sorvane_fit_loglik, as.double(x[ox]), as.double(wx[ox]), as.double(y[oy]),
        as.double(wy[oy]), prob, rate, TRUE, threads, TRUE)[-1L]
}

# x / expm1(x) for x >= 0: 1 at 0, 0 at Inf; the derivative of log(1 - e^-x)
# in log x, up to sign.
x_over_expm1 <- function(x) {
  out <- x / expm1(x)
  out[x == 0] <- 1
  out[x == Inf] <- 0
  out
}

# The log-likelihood of the rows rd (unit scale) at the centre's Coxian
# (prob, rate) and the internal coefficients beta, with (gradient TRUE) its
# gradient: c(value, d/dprob (free coordinates), d/drate, d/dbeta).
reg_loglik <- function(rd, prob, rate, beta, gradient = FALSE) {
  prob <- as.double(prob)
  rate <- as.double(rate)
  eta <- rd$off
  if (length(beta))
    eta <- eta + drop(rd$X %*% beta)
  if (rd$model == "aft") reg_loglik_aft(rd, prob, rate, beta, eta, gradient) else
    reg_loglik_ph(rd, prob, rate, beta, eta, gradient)
}

reg_fail_value <- function(rd, pn, gradient) {
  if (gradient) c(-Inf, rep(NA_real_, 2L * pn + ncol(rd$X))) else -Inf
}

reg_loglik_aft <- function(rd, prob, rate, beta, eta, gradient) {
  pn <- length(rate)
  s <- exp(-eta)
  w <- rd$w
  io <- rd$io; ic <- rd$ic; il <- rd$il; ii <- rd$ii; it <- rd$it
  uo <- rd$lo[io] * s[io]
  uc <- rd$lo[ic] * s[ic]
  ul <- rd$hi[il] * s[il]
  ua <- rd$lo[ii] * s[ii]
  ub <- rd$hi[ii] * s[ii]
  ue <- rd$entry[it] * s[it]
  all <- c(uo, uc, ul, ua, ub, ue)
  if (!all(is.finite(all) & all > 0))
    return(reg_fail_value(rd, pn, gradient))
  lf <- log_density(uo, prob, rate)
  lSc <- log_upper(uc, prob, rate)
  lFl <- log_lower(ul, prob, rate)
  lSe <- log_upper(ue, prob, rate)
  lSa <- log_upper(ua, prob, rate)
  lSb <- log_upper(ub, prob, rate)
  # The widths scaled from the unit scale's (exact there), not the
  # difference of the scaled ends, which loses digits in narrow intervals.
  lP <- if (length(ii)) interval_log_prob(ua, ub, lSa, lSb, function(j)
    cbind(log_lower(ua[j], prob, rate), log_lower(ub[j], prob, rate)), prob, rate,
    (rd$hi[ii] - rd$lo[ii]) * s[ii]) else double()
  value <- sum(w[io] * (lf - eta[io])) + sum(w[ic] * lSc) + sum(w[il] * lFl) +
    sum(w[ii] * lP) - sum(w[it] * lSe)
  if (!gradient)
    return(unname(value))
  if (!is.finite(value))
    return(reg_fail_value(rd, pn, TRUE))
  # The survival points and, for each, its row and the factor on the row's
  # weight: d log F = -(S / F) d log S, d log P(a, b) = (S(a) d log S(a) -
  # S(b) d log S(b)) / P.
  lSl <- log_upper(ul, prob, rate)
  y <- c(uc, ue, ul, ua, ub)
  ry <- c(ic, it, il, ii, ii)
  my <- c(rep(1, length(ic)), rep(-1, length(it)), -exp(lSl - lFl),
          exp(lSa - lP), -exp(lSb - lP))
  threads <- rd$threads
  G <- function(omega) reg_native_gradient(uo, omega[io], y, omega[ry] * my, prob, rate, threads)
  g <- G(w)
  gb <- vapply(seq_len(ncol(rd$X)), function(j)
    -sum(rate * G(w * rd$X[, j])[pn + seq_len(pn)]), 0)
  unname(c(value, g, gb))
}

reg_loglik_ph <- function(rd, prob, rate, beta, eta, gradient) {
  pn <- length(rate)
  m <- sum(rd$mx * beta) + rd$offbar
  rate0 <- rate * exp(-m)
  lc <- eta + m
  cc <- exp(lc)
  if (!all(is.finite(cc)) || !all(is.finite(rate0) & rate0 > 0))
    return(reg_fail_value(rd, pn, gradient))
  w <- rd$w
  n <- length(w)
  io <- rd$io; ic <- rd$ic; il <- rd$il; ii <- rd$ii; it <- rd$it
  to <- rd$lo[io]; tc <- rd$lo[ic]; tl <- rd$hi[il]; ta <- rd$lo[ii]; tb <- rd$hi[ii]
  te <- rd$entry[it]
  lf <- log_density(to, prob, rate0)
  lSo <- log_upper(to, prob, rate0)
  lSc <- log_upper(tc, prob, rate0)
  lSl <- log_upper(tl, prob, rate0)
  lSe <- log_upper(te, prob, rate0)
  lSa <- log_upper(ta, prob, rate0)
  lSb <- log_upper(tb, prob, rate0)
  co <- cc[io]; ccn <- cc[ic]; cl <- cc[il]; ci <- cc[ii]; ce <- cc[it]
  # Left: log(1 - S0^c) = log(-expm1(-xl)) with xl = -c log S0 >= 0.
  xl <- -cl * lSl
  # Interval: log(S0(b) / S0(a)) from the baseline's interval probability
  # q = P0 / S0(a) where q < 1/2 (no cancellation in 1 - q), else from the
  # survival values themselves.
  if (length(ii)) {
    lP0 <- interval_log_prob(ta, tb, lSa, lSb, function(j)
      cbind(log_lower(ta[j], prob, rate0), log_lower(tb[j], prob, rate0)), prob, rate0)
    q <- exp(lP0 - lSa)
    L <- ifelse(q < 0.5, log1p(-q), lSb - lSa)
  } else {
    L <- double()
  }
  xi <- -ci * L
  vo <- lc[io] + lf + (co - 1) * lSo
  vl <- log(-expm1(-xl))
  vi <- ci * lSa + log(-expm1(-xi))
  value <- sum(w[io] * vo) + sum(w[ic] * ccn * lSc) + sum(w[il] * vl) + sum(w[ii] * vi) -
    sum(w[it] * ce * lSe)
  if (!gradient)
    return(unname(value))
  if (!is.finite(value))
    return(reg_fail_value(rd, pn, TRUE))
  # d term / d log S0 at each survival point, times the row's weight.
  y <- c(to, tc, tl, ta, tb, te)
  wy <- c(w[io] * (co - 1), w[ic] * ccn, -w[il] * cl / expm1(xl),
          w[ii] * ci / -expm1(-xi), -w[ii] * ci / expm1(xi), -w[it] * ce)
  g <- reg_native_gradient(to, w[io], y, wy, prob, rate0, rd$threads)
  grate0 <- g[pn + seq_len(pn)]
  g[pn + seq_len(pn)] <- grate0 * exp(-m)
  # d term / d eta by rows.
  D <- numeric(n)
  D[io] <- D[io] + w[io] * (1 + co * lSo)
  D[ic] <- D[ic] + w[ic] * ccn * lSc
  D[il] <- D[il] + w[il] * x_over_expm1(xl)
  D[ii] <- D[ii] + w[ii] * (ci * lSa + x_over_expm1(xi))
  D[it] <- D[it] - w[it] * ce * lSe
  # eta + m is x'b on the user's covariates: b enters through c and through
  # the baseline's rates rate * exp(-m).
  gb <- if (ncol(rd$X)) drop(crossprod(rd$X, D)) + rd$mx * (sum(D) - sum(rate0 * grate0)) else
    double()
  unname(c(value, g, gb))
}
