# pcox.R: the distribution function of a Coxian distribution.

pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE) {
  # The defaults need no test, and missing() is the cheapest way to know them.
  if (!(missing(lower.tail) && missing(log.p)) &&
      (!is.logical(lower.tail) || !is.logical(log.p) || length(lower.tail) != 1L ||
       length(log.p) != 1L || is.na(lower.tail) || is.na(log.p)))
    check_flags(list(lower.tail = lower.tail, log.p = log.p), sys.call())
  F <- dp_values(2L, q, prob, rate, sys.call())
  if (lower.tail && !log.p) F else tail_value(F, lower.tail, log.p)
}
