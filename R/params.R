# params.R: checking a Coxian's parameters, in every form a function takes
# them, and building the routine's parameter vector.

fail <- function(message, call) stop(simpleError(message, call))

# Stopping probabilities may miss 1 by this much (rounding of typed decimals).
prob_sum_tolerance <- sqrt(.Machine$double.eps)

# The parameters of dcox and its siblings, checked and normalised, whatever
# form they came in: a pair of vectors, matrices holding one distribution
# per row, or, in the place of prob with rate missing, a Coxian object, a
# fit, or a list with elements prob and rate. The checks come in one order,
# the same for every function: the form (an object, or both arguments),
# then for each argument its type, then the shape (lengths, or rows and
# columns), then the values (coxian_faults). Returns
#   list(prob, rate)                       for one distribution, double vectors;
#   list(prob, rate, phases, rows = TRUE)  for matrices: double matrices of
#     one row per distribution, recycled to a common number of rows, and the
#     number of phases of each row (up to its last positive probability).
# With defer, plain double vectors are handed back without their values
# checked, for the exact engine's entry, which checks them as
# coxian_fault does and hands back 0L where they fail, for check_coxian to
# name the fault; the list then has deferred = TRUE.
coxian_args <- function(prob, rate, call, defer = FALSE) {
  # The common case first: two plain double vectors.
  if (!missing(rate) && is.double(prob) && is.double(rate) && !is.object(prob) &&
      !is.object(rate) && !is.matrix(prob) && !is.matrix(rate)) {
    if (defer)
      return(list(prob = prob, rate = rate, deferred = TRUE))
    check_coxian(prob, rate, call)
    return(list(prob = prob, rate = rate))
  }
  if (missing(rate)) {
    if (missing(prob))
      fail("'prob' and 'rate' must be given, or an object with elements 'prob' and 'rate'", call)
    if (!is.list(prob))
      fail("'rate' is missing: give 'prob' and 'rate', or an object with elements 'prob' and 'rate' as 'prob'", call)
    x <- object_coxian(prob, "prob", call)
    prob <- x$prob
    rate <- x$rate
  } else if (is.list(prob)) {
    fail("'rate' must not be given when 'prob' is an object with 'prob' and 'rate'", call)
  }
  if (is.matrix(prob) || is.matrix(rate))
    return(coxian_rows_args(prob, rate, call))
  if (defer && is.double(prob) && is.double(rate) && !is.object(prob) && !is.object(rate))
    return(list(prob = prob, rate = rate, deferred = TRUE))
  check_coxian(prob, rate, call)
  list(prob = as.double(prob), rate = as.double(rate))
}

# The (prob, rate) of an object given as the argument name: a Coxian, a
# fit or anything else with an as_coxian method of its own, or a list with
# elements prob and rate (not yet checked).
object_coxian <- function(x, name, call) {
  if (inherits(x, "coxian"))
    return(x)
  if (is.object(x) && !is.null(utils::getS3method("as_coxian", class(x)[1L], optional = TRUE)))
    return(as_coxian(x))
  if (!is.list(x) || is.null(x$prob) || is.null(x$rate))
    fail(sprintf("'%s' must be an object with elements 'prob' and 'rate'", name), call)
  list(prob = x$prob, rate = x$rate)
}

# Stops with a message naming the argument when the vectors prob and rate
# do not describe a Coxian distribution. Returns the number of phases.
check_coxian <- function(prob, rate, call) {
  check_types(prob, rate, call)
  pn <- length(rate)
  if (length(prob) != pn)
    fail(sprintf("'prob' and 'rate' must have the same length, not %d and %d",
                 length(prob), pn), call)
  if (pn == 0L)
    fail("'prob' and 'rate' must have at least one phase", call)
  fault <- coxian_fault(prob, rate)
  if (fault)
    fail(fault_message(fault, prob, rate), call)
  pn
}

check_types <- function(prob, rate, call) {
  if (!is.numeric(prob))
    fail("'prob' must be numeric", call)
  if (!is.numeric(rate))
    fail("'rate' must be numeric", call)
}

# The rule for a valid Coxian, in one place: the first fault of the
# vectors prob and rate, of one length, in the order of the messages of
# fault_message, or 0 where there is none; coxian_faults applies the same
# rule to each row of a pair of matrices at once. The exact engine's entry
# (src/exact/entry.cpp) applies it to plain vectors for speed; tests hold
# all three to the same faults and the same edge of the sum's tolerance.
coxian_fault <- function(prob, rate) {
  if (!all(is.finite(prob))) 1L
  else if (!all(is.finite(rate))) 2L
  else if (any(rate <= 0)) 3L
  else if (any(prob < 0 | prob > 1)) 4L
  else if (abs(sum(prob) - 1) > prob_sum_tolerance) 5L
  else 0L
}

# For each row r of the numeric matrices P and R, over its first phases[r]
# columns, the fault coxian_fault finds in it.
coxian_faults <- function(P, R, phases) {
  # Rows that use all their columns (every vector) skip the mask.
  full <- all(phases == ncol(P))
  within <- if (full) TRUE else col(P) <= phases
  any_in <- function(bad) rowSums(within & bad) > 0
  fault <- integer(nrow(P))
  set <- function(fault, code, bad) {
    fault[!fault & bad] <- code
    fault
  }
  fault <- set(fault, 1L, any_in(!is.finite(P)))
  fault <- set(fault, 2L, any_in(!is.finite(R)))
  fault <- set(fault, 3L, any_in(!is.na(R) & R <= 0))
  fault <- set(fault, 4L, any_in(!is.na(P) & (P < 0 | P > 1)))
  total <- rowSums(if (full) P else ifelse(within, P, 0))
  set(fault, 5L, !fault & abs(total - 1) > prob_sum_tolerance)
}

# The message of a fault found by coxian_faults in the row with stopping
# probabilities prob and rates rate (its phases only).
fault_message <- function(fault, prob, rate) {
  switch(fault,
         "'prob' must be finite (no NA, NaN or Inf)",
         "'rate' must be finite (no NA, NaN or Inf)",
         "'rate' must be positive",
         "'prob' must lie in [0, 1]",
         sprintf("'prob' must sum to 1, not %.15g", sum(prob)))
}

# The matrix form: each of prob and rate a matrix of one distribution per
# row, or a vector standing for one row, recycled over the others. The
# phases of a row are those up to its last positive stopping probability:
# later ones cannot be reached, so shorter distributions may be padded with
# probability 0 and any rate, NA included (made 1 here, never read).
coxian_rows_args <- function(prob, rate, call) {
  # A square rate matrix with a negative diagonal is a sub-generator, given
  # as to actuar's dphtype(x, prob, rates) with prob the initial vector.
  if (is.matrix(rate) && is.numeric(rate) && nrow(rate) == ncol(rate) && !is.matrix(prob) &&
      length(prob) == nrow(rate) && any(diag(rate) < 0, na.rm = TRUE))
    fail(paste0("'rate' looks like a sub-generator (a square matrix with a negative diagonal), ",
                "but here 'prob' and 'rate' are stopping probabilities and phase rates; ",
                "convert an initial vector and a sub-generator with coxian_from_phasetype()"), call)
  check_types(prob, rate, call)
  if (!is.matrix(prob))
    prob <- matrix(prob, nrow = 1L)
  if (!is.matrix(rate))
    rate <- matrix(rate, nrow = 1L)
  if (ncol(prob) != ncol(rate))
    fail(sprintf("'prob' and 'rate' must have the same number of columns, not %d and %d",
                 ncol(prob), ncol(rate)), call)
  rows <- max(nrow(prob), nrow(rate))
  if (nrow(prob) != rows && nrow(prob) != 1L || nrow(rate) != rows && nrow(rate) != 1L)
    fail(sprintf("'prob' and 'rate' must have the same number of rows, or one of them one row, not %d and %d",
                 nrow(prob), nrow(rate)), call)
  if (!nrow(prob) || !nrow(rate) || !ncol(prob))
    fail("'prob' and 'rate' must have at least one row and one column", call)
  storage.mode(prob) <- "double"
  storage.mode(rate) <- "double"
  prob <- prob[rep_len(seq_len(nrow(prob)), rows), , drop = FALSE]
  rate <- rate[rep_len(seq_len(nrow(rate)), rows), , drop = FALSE]
  dimnames(prob) <- dimnames(rate) <- NULL
  # A row without a positive probability keeps all its phases, and fails
  # the check of the sum.
  positive <- !is.na(prob) & prob > 0
  phases <- max.col(positive * col(prob), ties.method = "first")
  phases[!rowSums(positive)] <- ncol(prob)
  fault <- coxian_faults(prob, rate, phases)
  if (any(fault)) {
    r <- which(fault > 0)[1L]
    keep <- seq_len(phases[r])
    fail(sprintf("row %d of 'prob' and 'rate': %s", r,
                 fault_message(fault[r], prob[r, keep], rate[r, keep])), call)
  }
  past <- col(prob) > phases
  prob[past & is.na(prob)] <- 0
  rate[past & is.na(rate)] <- 1
  list(prob = prob, rate = rate, phases = as.integer(phases), rows = TRUE)
}

# The number of draws asked for by n, as stats' r functions read it: a
# vector of any other length than 1 (none included) asks for as many draws
# as it has elements; a single number for that many, rounded down.
draw_count <- function(n, call) {
  if (length(n) != 1L)
    return(as.double(length(n)))
  if (!(is.numeric(n) || is.logical(n)) || is.na(n) || n < 0 || n >= 2^52)
    fail("'n' must be a non-negative number, or a vector whose length is the number of draws", call)
  trunc(as.double(n))
}

# Stops unless x, the first argument of a function named name there, is
# numeric (or logical, as stats takes it).
check_first <- function(x, name, call) {
  if (!is.numeric(x) && !is.logical(x))
    fail(sprintf("'%s' must be numeric", name), call)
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

# Checks the values of parameters that coxian_args deferred to the engine,
# before a message about a later argument.
check_deferred <- function(args, call) {
  if (!is.null(args$deferred))
    check_coxian(args$prob, args$rate, call)
}

# Stops unless each of the flags is TRUE or FALSE; called when the quick test
# in the d/p/q functions has failed, to name the culprit. Parameters whose
# values were deferred to the engine (coxian_args) are checked first, so
# that the order of the checks stays the same on every path.
check_flags <- function(flags, call, args = NULL) {
  check_deferred(args, call)
  for (name in names(flags)) {
    value <- flags[[name]]
    if (!is.logical(value) || length(value) != 1L || is.na(value))
      fail(sprintf("'%s' must be TRUE or FALSE", name), call)
  }
}
