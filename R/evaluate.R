# evaluate.R: the density or distribution function at every element of the
# first argument, with the values the routine is not asked for.

# Above this many points the call also goes through the console capture: its
# cost is then small beside the evaluation, and a failure to allocate the work
# vectors still surfaces as the library's message. Below, the call is left
# bare: the capture would cost more than the evaluation, and a parameter set
# that has passed the precision check cannot fail.
capture_above <- 10000L

# The lower-tail density or distribution function at x for a parameter set
# that has passed its checks, with the attributes of x. The routine sees only
# points in [0, Inf): a negative point is outside the support (density and
# distribution function 0), at Inf the density is 0 and the distribution
# function 1, and NA and NaN stay as they are.
coxian_values <- function(order, x, tail, call) {
  if (!is.numeric(x) && !is.logical(x))
    fail(sprintf("'%s' must be numeric", c("x", "q")[order]), call)
  v <- as.double(x)
  if (length(x) && !is.na(low <- min(x)) && low >= 0 && max(x) < Inf) {
    v <- native_values(order, v, tail, call)
  } else {
    nan <- is.na(x)
    v[!nan & x < 0] <- 0
    v[!nan & x == Inf] <- if (order == 1L) 0 else 1
    inside <- !nan & x >= 0 & x < Inf
    if (any(inside))
      v[inside] <- native_values(order, v[inside], tail, call)
  }
  if (!is.null(a <- attributes(x)))
    attributes(v) <- a
  v
}

# The routine at points in [0, Inf), for a parameter set that has passed the
# precision check.
native_values <- function(order, x, tail, call) {
  n <- length(x)
  P <- c(order, n, length(tail) %/% 3L, 1, 0, 0, x, tail)
  v <- if (n <= capture_above) .Call(sorvane_sorvane, P) else native_call(P, call)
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
