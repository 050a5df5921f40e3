# dcox.R: the density of a Coxian distribution.

# The common case, the distribution of the call before at a few points inside
# the support, runs inline here and in pcox, in as few operations as it
# takes: at one point the R layer costs about twice the routine, and a
# function call more is a tenth of that. Everything else goes through
# coxian_tail and coxian_values. Keep the two in step.
dcox <- function(x, prob, rate, log = FALSE) {
  if (!missing(log) && (!is.logical(log) || length(log) != 1L || is.na(log)))
    check_flags(list(log = log), sys.call())
  pn <- length(rate)
  if (pn == state$pn && length(prob) == pn && is.numeric(prob) && is.numeric(rate) &&
      !is.na(same <- all(prob == state$prob, rate == state$rate)) && same)
    tail <- state$tail
  else
    tail <- coxian_tail(prob, rate, 1L, sys.call())
  n <- length(x)
  if (n && n <= capture_above && is.double(x) && !is.na(low <- min(x)) && low >= 0 && max(x) < Inf) {
    d <- .Call(sorvane_sorvane, c(1, n, pn, 1, 0, 0, x, tail))
    if (is.na(low <- min(d)) || low < 0)
      d <- clamp(1L, d, sys.call())
    if (!is.null(a <- attributes(x)))
      attributes(d) <- a
  } else {
    d <- coxian_values(1L, x, tail, sys.call())
  }
  if (log) base::log(d) else d
}
