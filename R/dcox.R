# dcox.R: the density of a Coxian distribution.

dcox <- function(x, prob, rate, log = FALSE) {
  tail <- coxian_tail(prob, rate, 1L, sys.call())
  check_flag(log, "log", sys.call())
  d <- coxian_values(1L, x, tail, sys.call())
  if (log) base::log(d) else d
}
