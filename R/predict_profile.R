# predict_profile.R: likelihood-based intervals for what a fit implies (a
# survival probability, a hazard, a quantile, the mean).
#
# The interval of a quantity u(theta) at the level asked for is the range of
# u over the parameters whose log-likelihood is within qchisq(level, 1) / 2
# of the maximum. Its ends are found as maxima of the penalised
# log-likelihood l(theta) + mu u(theta): as mu moves away from 0, the maximum
# moves along the ridge of the profile of u, with u rising (mu > 0) or
# falling (mu < 0) and l falling, so each end is the maximum at the mu where
# l has dropped by the allowed amount. In the normal approximation that mu
# is z / se(u), where the search begins; it is then bracketed and bisected
# on the log scale. u is the quantity on the scale of the delta intervals
# (log, or log H for probabilities), and the maxima are taken over the
# fitter's free parameters, within its box, by the exact log-likelihood and
# the exact gradients of both terms. Where the quantity can reach the end of
# its range without that drop (mu grows without bound), the end is the
# value reached.
#
# Unlike the delta method, the interval follows the likelihood where it is
# far from quadratic: fits of a sample that hardly tells a size from the
# next smaller one, fits on a bound. Each end costs some ten maximisations.

# The limits at each point of `at` (times, or probabilities for quantiles;
# NA for the mean) on the data's scale. su: the delta method's standard
# error of u, which sets the first penalty.
profile_intervals <- function(object, type, at, q, su, level, call) {
  prof <- profile_setup(object)
  lower <- upper <- q$estimate
  for (i in seq_along(at)) {
    if (isTRUE(q$degenerate[i]))
      next
    lim <- profile_point(prof, type, at[i], level, su[i])
    lower[i] <- lim[1L]
    upper[i] <- lim[2L]
  }
  if (isTRUE(prof$env$higher))
    warning(simpleWarning(sprintf("a penalised maximum reached a log-likelihood %.6g above the fit's: the fit is not at the maximum",
                                  prof$env$gain), call))
  list(lower = lower, upper = upper)
}

# The quantity of a canonical Coxian on the unit scale (prob, rate),
# reported on the data's scale: times are divided by the scale before and
# rates of the quantity (density, hazard) after; quantiles and the mean are
# times.
profile_value <- function(type, at, prob, rate, scale) {
  switch(type,
         quantile = qcox(at, prob, rate) * scale,
         mean = mcox(1, prob, rate) * scale,
         density = , hazard = quantity_of_coxian(type, at / scale, prob, rate) / scale,
         quantity_of_coxian(type, at / scale, prob, rate))
}

# Both ends of the interval at one point.
profile_point <- function(prof, type, at, level, su) {
  d <- prof$d
  pn <- prof$pn
  b <- theta_bounds(pn)
  drop <- stats::qchisq(level, 1L) / 2
  at_unit <- if (type %in% c("quantile", "mean")) at else at / prof$scale
  theta0 <- coxian_theta(prof$prob, prof$rate)
  u_of <- function(cx, gradient) {
    v <- derived_quantity(type, at_unit, cx$prob, cx$rate, gradient)
    list(u = v$u, g = if (gradient) theta_gradient(v$gradient[1L, ], cx, pn))
  }
  # The maximum of l + mu u from theta: its parameters and log-likelihood.
  maximise <- function(mu, theta) {
    value <- function(th) {
      cx <- theta_coxian(th, pn)
      l <- fit_loglik(d, cx$prob, cx$rate, stepped = FALSE)
      if (!is.finite(l))
        return(Inf)
      u <- u_of(cx, FALSE)$u
      if (!is.finite(u))
        return(Inf)
      -(l - prof$loglik) - mu * u
    }
    gradient <- function(th) {
      cx <- theta_coxian(th, pn)
      gl <- theta_gradient(fit_loglik(d, cx$prob, cx$rate, TRUE, stepped = FALSE)[-1L], cx, pn)
      g <- -gl - mu * u_of(cx, TRUE)$g
      g[!is.finite(g)] <- 0
      g
    }
    r <- tryCatch(stats::nlminb(theta, value, gradient, lower = b$lower, upper = b$upper,
                                control = list(iter.max = 200L, eval.max = 400L, rel.tol = 1e-11)),
                  error = function(e) NULL)
    if (is.null(r))
      return(NULL)
    cx <- theta_coxian(r$par, pn)
    l <- fit_loglik(d, cx$prob, cx$rate, stepped = FALSE)
    if (l > prof$loglik + 1e-6 * (1 + abs(prof$loglik))) {
      prof$env$higher <- TRUE
      prof$env$gain <- max(prof$env$gain, l - prof$loglik)
    }
    list(theta = r$par, deficit = prof$loglik - l - drop, u = u_of(cx, FALSE)$u, cx = cx)
  }
  first <- if (is.finite(su) && su > 0) sqrt(2 * drop) / su else 1
  out <- c(NA_real_, NA_real_)
  for (side in 1:2) {
    sgn <- if (side == 1L) -1 else 1
    theta <- theta0
    at_k <- function(k) {
      r <- maximise(sgn * first * exp(k), theta)
      if (!is.null(r))
        theta <<- r$theta
      r
    }
    # Bracket the penalty where the drop is reached: k on the log scale of
    # mu, from the normal approximation's value outwards.
    k_lo <- -4
    r_lo <- at_k(k_lo)
    k_hi <- 0
    r_hi <- at_k(k_hi)
    if (is.null(r_lo) || is.null(r_hi))
      next
    if (r_lo$deficit >= 0) {
      # Even a small penalty drops the log-likelihood that far: the profile
      # is steep; bisect below.
      k_hi <- k_lo
      r_hi <- r_lo
      k_lo <- -30
      r_lo <- list(theta = theta0, deficit = -drop, u = u_of(theta_coxian(theta0, pn), FALSE)$u)
    }
    while (r_hi$deficit < 0 && k_hi < 16) {
      k_lo <- k_hi
      r_lo <- r_hi
      k_hi <- k_hi + 2
      r_hi <- at_k(k_hi)
      if (is.null(r_hi))
        break
    }
    if (is.null(r_hi) || r_hi$deficit < 0) {
      # The quantity reaches the end of its range inside the region.
      best <- if (is.null(r_hi)) r_lo else r_hi
      out[side] <- profile_value(type, at, best$cx$prob, best$cx$rate, prof$scale)
      next
    }
    theta <- r_lo$theta
    for (it in 1:40) {
      if (abs(r_hi$deficit - r_lo$deficit) < 1e-6 || k_hi - k_lo < 1e-8)
        break
      k <- (k_lo + k_hi) / 2
      r <- at_k(k)
      if (is.null(r))
        break
      if (r$deficit < 0) {
        k_lo <- k
        r_lo <- r
      } else {
        k_hi <- k
        r_hi <- r
      }
    }
    # u between the two maxima that bracket the drop, in proportion to it.
    w <- -r_lo$deficit / (r_hi$deficit - r_lo$deficit)
    u <- r_lo$u + w * (r_hi$u - r_lo$u)
    out[side] <- profile_from_u(type, u, prof$scale)
  }
  sort(out)
}

# The quantity from its transformed value u on the unit scale (log, or log H
# for probabilities), on the data's scale.
profile_from_u <- function(type, u, scale) {
  switch(type,
         survival = exp(-exp(u)),
         cdf = -expm1(-exp(u)),
         quantile = , mean = exp(u) * scale,
         density = , hazard = exp(u) / scale,
         exp(u))
}
