# fitdata.R: the data model of fitcox and its log-likelihood on the unit
# time scale, with the gradient in (prob, rate) that the optimiser uses.

# The data: observed and censored times divided by the mean time, ties
# merged into one point whose weight is the sum of theirs.
fit_data <- function(x, weights, censored, call, cluster = NULL) {
  if (inherits(x, "Surv")) {
    if (!is.null(censored))
      fail("give the censoring either in the Surv object or in 'censored', not in both", call)
    type <- attr(x, "type")
    if (!identical(type, "right"))
      fail(sprintf("only right-censored Surv objects can be fitted, not type \"%s\"", type), call)
    censored <- unclass(x)[, 2L] == 0
    x <- unclass(x)[, 1L]
  }
  if (!is.numeric(x) || !length(x))
    fail("'x' must be a non-empty numeric vector of times, or a Surv object", call)
  x <- as.double(x)
  n <- length(x)
  if (anyNA(x))
    fail("'x' must not contain NA or NaN", call)
  if (any(x <= 0) || any(x == Inf))
    fail("the times 'x' must be positive and finite", call)
  if (is.null(censored)) {
    censored <- logical(n)
  } else {
    if (!is.logical(censored) || length(censored) != n || anyNA(censored))
      fail("'censored' must be TRUE or FALSE for every time", call)
  }
  if (is.null(weights)) {
    weights <- rep(1, n)
  } else {
    if (!is.numeric(weights) || length(weights) != n || anyNA(weights) ||
        any(weights < 0) || any(weights == Inf))
      fail("'weights' must be non-negative finite numbers, one for each time", call)
    weights <- as.double(weights)
  }
  keep <- weights > 0
  if (!any(keep))
    fail("every weight is zero", call)
  x <- x[keep]
  censored <- censored[keep]
  weights <- weights[keep]
  if (all(censored))
    fail("every time is censored: the likelihood has no maximum", call)
  scale <- sum(weights * x) / sum(weights)
  y <- x / scale
  if (any(y == 0) || !is.finite(scale))
    fail("the times span more orders of magnitude than double precision holds", call)
  merge <- function(t, w) {
    if (!length(t))
      return(list(t = double(), w = double()))
    s <- rowsum(w, t, reorder = TRUE)
    list(t = sort(unique(t)), w = as.vector(s))
  }
  obs <- merge(y[!censored], weights[!censored])
  cen <- merge(y[censored], weights[censored])
  list(xo = obs$t, wo = obs$w, xc = cen$t, wc = cen$w, scale = scale,
       nobs = sum(weights), events = sum(weights[!censored]),
       distinct = length(unique(x[!censored])),
       time = x, censored = censored, weights = weights)
}

# The log-likelihood on the unit scale, with its gradient in (prob, rate)
# when gradient is TRUE (value first). stepped = TRUE propagates the chain
# from point to point (fast, relative error about 1e-16 per step, which the
# optimiser uses); FALSE evaluates each point by the exact engine (the
# reported log-likelihood).
fit_loglik <- function(d, prob, rate, gradient = FALSE, stepped = TRUE)
  .Call(sorvane_fit_loglik, d$xo, d$wo, d$xc, d$wc, as.double(prob), as.double(rate),
        gradient, d$threads, stepped)


# The exponential's maximum in closed form on the unit scale: the weight of
# the exact times over the total time at risk.
fit_exponential <- function(d) d$events / (sum(d$wo * d$xo) + sum(d$wc * d$xc))
