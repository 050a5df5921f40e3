# pcox.R: the distribution function of a Coxian distribution.

# The common case runs inline, as in dcox (see there); keep the two in step.
pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE) {
  # The defaults need no test, and missing() is the cheapest way to know them.
  if (!(missing(lower.tail) && missing(log.p)) &&
      (!is.logical(lower.tail) || !is.logical(log.p) || length(lower.tail) != 1L ||
       length(log.p) != 1L || is.na(lower.tail) || is.na(log.p)))
    check_flags(list(lower.tail = lower.tail, log.p = log.p), sys.call())
  pn <- length(rate)
  if (pn == state$pn && length(prob) == pn && is.numeric(prob) && is.numeric(rate) &&
      !is.na(same <- all(prob == state$prob, rate == state$rate)) && same)
    tail <- state$tail
  else
    tail <- coxian_tail(prob, rate, 2L, sys.call())
  n <- length(q)
  if (n && n <= capture_above && is.double(q) && !is.na(low <- min(q)) && low >= 0 && max(q) < Inf) {
    F <- .Call(sorvane_sorvane, c(2, n, pn, 1, 0, 0, q, tail))
    if (is.na(low <- min(F)) || low < 0 || max(F) > 1)
      F <- clamp(2L, F, sys.call())
    if (!is.null(a <- attributes(q)))
      attributes(F) <- a
  } else {
    F <- coxian_values(2L, q, tail, sys.call())
  }
  if (lower.tail && !log.p) F else tail_value(F, lower.tail, log.p)
}
