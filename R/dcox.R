# dcox.R: the density of a Coxian distribution.

dcox <- function(x, prob, rate, log = FALSE, method = c("exact", "closed")) {
  if (!missing(method) && evaluation_method(method, sys.call()) == "closed")
    return(dcox_closed(x, prob, rate, log, sys.call()))
  exact_values(coxian_quantity$density, x, prob, rate, log, "log", "x", sys.call())
}

# The closed method: the routine's rate separation and closed form.
#
# The common case, the distribution of the call before at a few points inside
# the support, runs inline here and in pcox_closed, in as few operations as it
# takes: at one point the R layer costs about twice the routine, and a
# function call more is a tenth of that. Everything else goes through
# coxian_tail and coxian_values. Keep the two in step.
dcox_closed <- function(x, prob, rate, log, call) {
  if (!is.logical(log) || length(log) != 1L || is.na(log))
    check_flags(list(log = log), call)
  pn <- length(rate)
  if (pn == state$pn && length(prob) == pn && is.numeric(prob) && is.numeric(rate) &&
      !is.na(same <- all(prob == state$prob, rate == state$rate)) && same)
    tail <- state$tail
  else
    tail <- coxian_tail(prob, rate, 1L, call)
  n <- length(x)
  if (n && n <= capture_above && is.double(x) && !is.na(low <- min(x)) && low >= 0 && max(x) < Inf) {
    d <- .Call(sorvane_sorvane, c(1, n, pn, 1, 0, 0, x, tail))
    if (is.na(low <- min(d)) || low < 0)
      d <- clamp(1L, d, call)
    if (!is.null(a <- attributes(x)))
      attributes(d) <- a
  } else {
    d <- coxian_values(1L, x, tail, call)
  }
  if (log) base::log(d) else d
}
