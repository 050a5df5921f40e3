# params.R: checking a Coxian's parameters and building the routine's
# parameter vector.

fail <- function(message, call) stop(simpleError(message, call))

# Stopping probabilities may miss 1 by this much (rounding of typed decimals).
prob_sum_tolerance <- sqrt(.Machine$double.eps)

# Stops with a message naming the argument when prob and rate do not describe
# a Coxian distribution. Returns the number of phases.
check_coxian <- function(prob, rate, call) {
  if (!is.numeric(prob))
    fail("'prob' must be numeric", call)
  if (!is.numeric(rate))
    fail("'rate' must be numeric", call)
  pn <- length(rate)
  if (length(prob) != pn)
    fail(sprintf("'prob' and 'rate' must have the same length, not %d and %d",
                 length(prob), pn), call)
  if (pn == 0L)
    fail("'prob' and 'rate' must have at least one phase", call)
  if (!all(is.finite(prob)))
    fail("'prob' must be finite (no NA, NaN or Inf)", call)
  if (!all(is.finite(rate)))
    fail("'rate' must be finite (no NA, NaN or Inf)", call)
  if (any(rate <= 0))
    fail("'rate' must be positive", call)
  if (any(prob < 0 | prob > 1))
    fail("'prob' must lie in [0, 1]", call)
  total <- sum(prob)
  if (abs(total - 1) > prob_sum_tolerance)
    fail(sprintf("'prob' must sum to 1, not %.15g", total), call)
  if (pn > 1L && prob[1L] == 1) warn_initial_vector(call)
  pn
}

# The routine's parameter vector: the order (1 density, 2 distribution
# function), the number of points, the number of phases, three flags (stored,
# not read), the points, then the distribution's part built by coxian_part.
# The one place in R/ that spells out the layout.
routine_params <- function(order, x, part) {
  c(order, length(x), length(part) %/% 3L, 1, 0, 0, x, part)
}

# The distribution's part of the parameter vector, after the checks of the
# arguments and of the precision: stopping probabilities, rates, and the
# visiting order of the separation, which takes the phases in ascending order
# of rate so that every rate is pushed upwards, away from a smaller neighbour
# (equal rates in phase order). ord (1 density, 2 distribution function)
# names the function in a precision message.
#
# The parameter set is remembered with its part, so that the closed method
# can skip all of this for repeated calls with one distribution
# (closed_values).
coxian_part <- function(prob, rate, ord, call) {
  pn <- check_coxian(prob, rate, call)
  visit <- if (is.unsorted(rate)) order(rate) else seq_len(pn)
  part <- c(as.double(prob), as.double(rate), visit)
  check_precision(part, pn, ord, call)
  state$pn <- pn
  state$prob <- as.double(prob)
  state$rate <- as.double(rate)
  state$part <- part
  part
}

# Stops unless each of the flags is TRUE or FALSE; called when the quick test
# in the d/p/q functions has failed, to name the culprit.
check_flags <- function(flags, call) {
  for (name in names(flags)) {
    value <- flags[[name]]
    if (!is.logical(value) || length(value) != 1L || is.na(value))
      fail(sprintf("'%s' must be TRUE or FALSE", name), call)
  }
}
