# hcox.R: the hazard and the cumulative hazard of a Coxian distribution.

# The hazard f(x) / S(x), formed from the two on a common scale, so that it
# stays exact where both underflow; it tends to the smallest rate among the
# phases the process can reach.
hcox <- function(x, prob, rate, log = FALSE) {
  a <- coxian_args(prob, rate, sys.call(), defer = TRUE)
  if (!is.logical(log) || length(log) != 1L || is.na(log))
    check_flags(list(log = log), sys.call(), a)
  if (!is.null(a$rows)) {
    check_first(x, "x", sys.call())
    return(rows_values(hcox, x, a, sys.call(), log = log))
  }
  exact_values(coxian_quantity$hazard, x, a, log, "x", sys.call())
}

# The cumulative hazard -log S(q): from the lower tail near 0, where S is
# close to 1, and from the logarithm of the scaled S in the upper tail.
Hcox <- function(q, prob, rate, log = FALSE) {
  a <- coxian_args(prob, rate, sys.call(), defer = TRUE)
  if (!is.logical(log) || length(log) != 1L || is.na(log))
    check_flags(list(log = log), sys.call(), a)
  if (!is.null(a$rows)) {
    check_first(q, "q", sys.call())
    return(rows_values(Hcox, q, a, sys.call(), log = log))
  }
  exact_values(coxian_quantity$cumhaz, q, a, log, "q", sys.call())
}
