# hcox.R: the hazard and the cumulative hazard of a Coxian distribution.

# The hazard f(x) / S(x), formed from the two on a common scale, so that it
# stays exact where both underflow; it tends to the smallest rate among the
# phases the process can reach.
hcox <- function(x, prob, rate, log = FALSE) {
  if (is.list(prob)) list2env(object_parameters(prob, missing(rate), sys.call()), environment())
  if (is.matrix(prob) || is.matrix(rate)) return(rows_values(hcox, x, prob, rate, sys.call(), log = log))
  exact_values(coxian_quantity$hazard, x, prob, rate, log, "log", "x", sys.call())
}

# The cumulative hazard -log S(q): from the lower tail near 0, where S is
# close to 1, and from the logarithm of the scaled S in the upper tail.
Hcox <- function(q, prob, rate, log = FALSE) {
  if (is.list(prob)) list2env(object_parameters(prob, missing(rate), sys.call()), environment())
  if (is.matrix(prob) || is.matrix(rate)) return(rows_values(Hcox, q, prob, rate, sys.call(), log = log))
  exact_values(coxian_quantity$cumhaz, q, prob, rate, log, "log", "q", sys.call())
}
