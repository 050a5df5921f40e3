# pcox.R: the distribution function of a Coxian distribution.

pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE) {
  tail <- coxian_tail(prob, rate, 2L, sys.call())
  check_flag(lower.tail, "lower.tail", sys.call())
  check_flag(log.p, "log.p", sys.call())
  tail_value(coxian_values(2L, q, tail, sys.call()), lower.tail, log.p)
}
