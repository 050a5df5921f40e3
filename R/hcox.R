# hcox.R: the hazard and the cumulative hazard of a Coxian distribution.

# The hazard f(x) / S(x), formed from the two on a common scale, so that it
# stays exact where both underflow; it tends to the smallest rate among the
# phases the process can reach.
hcox <- function(x, prob, rate, log = FALSE) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call, defer = TRUE)
  if (!is_flag(log))
    check_flags(list(log = log), call, a)
  if (isTRUE(a$rows)) {
    check_first(x, "x", call)
    return(rows_values(hcox, x, a, call, log = log))
  }
  exact_values(coxian_quantity$hazard, x, a, log, "x", call)
}

# The cumulative hazard -log S(q): from the lower tail near 0, where S is
# close to 1, and from the logarithm of the scaled S in the upper tail.
Hcox <- function(q, prob, rate, log = FALSE) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call, defer = TRUE)
  if (!is_flag(log))
    check_flags(list(log = log), call, a)
  if (isTRUE(a$rows)) {
    check_first(q, "q", call)
    return(rows_values(Hcox, q, a, call, log = log))
  }
  exact_values(coxian_quantity$cumhaz, q, a, log, "q", call)
}
