# evaluate.R: the closed method's density or distribution function at every
# element of the first argument, with the values the routine is not asked
# for.

# Above this many points the call also goes through the console capture: its
# cost is then small beside the evaluation, and a failure to allocate the work
# vectors still surfaces as the library's message. Below, the call is left
# bare: the capture would cost more than the evaluation, and a parameter set
# that has passed the precision check cannot fail.
capture_above <- 10000L

# The routine cannot be interrupted, so a long evaluation is split into
# calls of about this many point-phases each (the routine's time is about
# linear in both, some 0.1 s for this many): R handles an interrupt between
# two calls. Every point is evaluated on its own, so the results do not
# depend on the split.
chunk_work <- 1e6

# Points per call of the routine for pn phases.
chunk_points <- function(pn) max(1L, as.integer(chunk_work %/% max(1L, pn)))

# The lower-tail density (order 1) or distribution function (order 2) at x
# by the closed method, with the attributes of x.
#
# The common case, the distribution of the call before at a few points inside
# the support, is answered in as few operations as it takes: at one point the
# R layer costs about twice the routine. The parameter set is then one that
# has passed its checks (equal values pass them again; identical() would cost
# half an evaluation). Everything else goes through coxian_part and
# coxian_values.
closed_values <- function(order, x, prob, rate, call) {
  pn <- length(rate)
  if (pn == state$pn && length(prob) == pn && is.numeric(prob) && is.numeric(rate) &&
      !is.na(same <- all(prob == state$prob, rate == state$rate)) && same)
    part <- state$part
  else
    part <- coxian_part(prob, rate, order, call)
  n <- length(x)
  if (n && n <= capture_above && is.double(x) && !is.na(low <- min(x)) && low >= 0 && max(x) < Inf) {
    v <- .Call(sorvane_sorvane, routine_params(order, x, part))
    if (is.na(low <- min(v)) || low < 0 || order == 2L && max(v) > 1)
      v <- clamp(order, v, call)
    if (!is.null(a <- attributes(x)))
      attributes(v) <- a
    return(v)
  }
  coxian_values(order, x, part, call)
}

# The lower-tail density or distribution function at x for a parameter set
# that has passed its checks, with the attributes of x. The routine sees only
# points in [0, Inf): a negative point is outside the support (density and
# distribution function 0), at Inf the density is 0 and the distribution
# function 1, and NA and NaN stay as they are.
coxian_values <- function(order, x, part, call) {
  if (!is.numeric(x) && !is.logical(x))
    fail(sprintf("'%s' must be numeric", c("x", "q")[order]), call)
  v <- as.double(x)
  if (length(x) && !is.na(low <- min(x)) && low >= 0 && max(x) < Inf) {
    v <- native_values(order, v, part, call)
  } else {
    nan <- is.na(x)
    v[!nan & x < 0] <- 0
    v[!nan & x == Inf] <- if (order == 1L) 0 else 1
    inside <- !nan & x >= 0 & x < Inf
    if (any(inside))
      v[inside] <- native_values(order, v[inside], part, call)
  }
  if (!is.null(a <- attributes(x)))
    attributes(v) <- a
  v
}

# The routine at points in [0, Inf), for a parameter set that has passed the
# precision check, in calls of at most chunk_points(pn) points.
native_values <- function(order, x, part, call) {
  n <- length(x)
  size <- chunk_points(length(part) %/% 3L)
  if (n <= size) {
    P <- routine_params(order, x, part)
    v <- if (n <= capture_above) .Call(sorvane_sorvane, P) else native_call(P, call)
  } else {
    v <- numeric(n)
    for (first in seq(1, n, by = size)) {
      i <- first:min(n, first + size - 1)
      v[i] <- native_call(routine_params(order, x[i], part), call)
    }
  }
  if (is.na(low <- min(v)) || low < 0 || order == 2L && max(v) > 1)
    v <- clamp(order, v, call)
  v
}

# The sums clamped to what a density and a probability can be, since
# cancellation can leave them a little outside. The routine returns NaN when
# the separated rates are equal in double precision (equal rates of about
# 1e17 and above, which the separation moves by less than their last digit):
# that is said, as stats says it.
clamp <- function(order, v, call) {
  if (anyNA(v))
    warning(simpleWarning("NaNs produced", call))
  v <- pmax(v, 0)
  if (order == 2L) pmin(v, 1) else v
}
