# evaluate.R: the density or distribution function at every element of the
# first argument, with the values the routine is not asked for.

# Above this many points the call also goes through the console capture: its
# cost is then small beside the evaluation, and a failure to allocate the work
# vectors still surfaces as the library's message.
capture_above <- 10000L

# Lower-tail density (order 1) or distribution function (order 2) at x, with
# the attributes of x. The routine sees only points in [0, Inf): a negative
# point is outside the support (density and distribution function 0), at Inf
# the density is 0 and the distribution function 1, and NA and NaN stay as
# they are.
coxian_values <- function(order, x, tail, call) {
  if (!is.numeric(x) && !is.logical(x))
    fail(sprintf("'%s' must be numeric", c("x", "q")[order]), call)
  n <- length(x)
  pn <- length(tail) %/% 3L
  if (n == 0L) {
    v <- numeric(0)
  } else if (!is.na(lo <- min(x)) && lo >= 0 && max(x) < Inf) {
    v <- routine(c(order, n, pn, 1, 0, 0, x, tail), n, call)
  } else {
    nan <- is.na(x)
    v <- as.double(x)
    v[!nan & x < 0] <- 0
    v[!nan & x == Inf] <- if (order == 1L) 0 else 1
    inside <- !nan & x >= 0 & x < Inf
    m <- sum(inside)
    if (m)
      v[inside] <- routine(c(order, m, pn, 1, 0, 0, x[inside], tail), m, call)
  }
  attributes(v) <- attributes(x)
  v
}

# A call of the routine for a parameter set that has passed the precision
# check: left bare when it is small, where the capture would cost more than
# the evaluation and nothing can fail. The sums are clamped to what a density
# and a probability can be, since cancellation can leave them a little
# outside.
routine <- function(P, n, call) {
  v <- if (n <= capture_above) .Call(sorvane_sorvane, P) else native_call(P, call)
  if (isTRUE(min(v) < 0))
    v <- pmax(v, 0)
  if (P[1L] == 2 && isTRUE(max(v) > 1))
    v <- pmin(v, 1)
  v
}
