# convert.R: Coxians as phase-type distributions, and acyclic phase-type
# distributions as Coxians.

# The initial vector and sub-generator of the chain: the process starts in
# phase 1; phase k is left at rate rate[k], to phase k + 1 with the
# probability of going on once phase k is reached.
as_phasetype <- function(object, ...) {
  call <- sys.call()
  x <- as_coxian(object)
  pn <- length(x$rate)
  S <- diag(-x$rate, pn)
  if (pn > 1L)
    S[cbind(1:(pn - 1L), 2:pn)] <- x$rate[-pn] * (1 - stop_given_reached(x$prob)[-pn])
  list(alpha = c(1, rep(0, pn - 1L)), S = S)
}

# Stops unless alpha and S describe a phase-type distribution without an atom
# at zero: alpha non-negative summing to 1, S square with a negative
# diagonal, non-negative off the diagonal and row sums at most 0 (within a
# relative tolerance).
check_phasetype <- function(alpha, S, call) {
  if (!is.numeric(alpha) || !all(is.finite(alpha)))
    fail("'alpha' must be a finite numeric vector", call)
  if (!is.matrix(S) || !is.numeric(S) || nrow(S) != ncol(S) || !all(is.finite(S)))
    fail("'S' must be a finite square numeric matrix", call)
  n <- nrow(S)
  if (length(alpha) != n)
    fail(sprintf("'alpha' has %d elements and 'S' %d rows", length(alpha), n), call)
  if (n == 0L)
    fail("'S' must have at least one row", call)
  if (any(alpha < 0) || abs(sum(alpha) - 1) > prob_sum_tolerance)
    fail("'alpha' must be non-negative and sum to 1 (a Coxian has no atom at zero)", call)
  d <- diag(S)
  off <- S
  diag(off) <- 0
  if (any(d >= 0))
    fail("the diagonal of 'S' must be negative", call)
  if (any(off < 0))
    fail("the elements of 'S' off the diagonal must be non-negative", call)
  if (any(rowSums(off) > -d * (1 + prob_sum_tolerance)))
    fail("the rows of 'S' must sum to at most 0", call)
  invisible(n)
}

# The states in an order in which every transition goes forward, by Kahn's
# topological sort of the graph of the positive off-diagonal elements; NULL
# when the graph has a cycle.
topological_order <- function(S) {
  n <- nrow(S)
  edge <- S > 0
  diag(edge) <- FALSE
  indegree <- colSums(edge)
  ready <- which(indegree == 0)
  out <- integer(0)
  while (length(ready)) {
    i <- ready[1L]
    ready <- ready[-1L]
    out <- c(out, i)
    for (j in which(edge[i, ])) {
      indegree[j] <- indegree[j] - 1
      if (indegree[j] == 0)
        ready <- c(ready, j)
    }
  }
  if (length(out) < n) NULL else out
}

# A Coxian over its rates expressed over the rates extra as well: phases of
# probability 0 appended at the end do not change the distribution, and the
# swaps of canonical_coxian move them to their place in decreasing order.
# Every step multiplies or adds non-negative numbers.
widen_coxian <- function(cx, extra) {
  if (!length(extra))
    return(cx)
  canonical_coxian(c(cx$prob, rep(0, length(extra))), c(cx$rate, extra))
}

# The Coxian in canonical form (rates in decreasing order) of an acyclic
# phase-type distribution. The time to absorption from state i is an
# exponential time with rate -S[i, i] followed by absorption (probability
# exit[i] / -S[i, i]) or by the time from a state j it jumps to (probability
# S[i, j] / -S[i, i]). Taken in reverse topological order, the times from the
# states that i jumps to are known as Coxians in canonical form; each is
# widened to the states reachable from any of them, so that all share one
# list of rates in decreasing order and their mixture is the mixture of
# their stopping probabilities; the phase of state i is put in front with
# the probability of absorption as its stopping probability, and the swaps
# of canonical_coxian sort it into place. The start is the mixture over
# alpha in the same way. All operations act on non-negative numbers.
coxian_from_phasetype <- function(alpha, S) {
  call <- sys.call()
  n <- check_phasetype(alpha, S, call)
  ord <- topological_order(S)
  if (is.null(ord))
    fail("'S' is not acyclic: its transitions form a cycle, and only acyclic phase-type distributions have a Coxian form", call)
  lambda <- -diag(S)
  exit <- pmax(-rowSums(S), 0)
  times <- vector("list", n)
  reach <- vector("list", n)
  # The mixture of the times from the states to, with weights w, over the
  # union of the states they reach.
  mixture <- function(to, w) {
    states <- sort(unique(unlist(reach[to])))
    prob <- numeric(length(states))
    for (m in seq_along(to)) {
      j <- to[m]
      cx <- widen_coxian(times[[j]], lambda[setdiff(states, reach[[j]])])
      prob <- prob + w[m] * cx$prob
    }
    list(prob = prob, rate = sort(lambda[states], decreasing = TRUE), states = states)
  }
  for (i in rev(ord)) {
    to <- which(S[i, ] > 0 & seq_len(n) != i)
    if (!length(to)) {
      times[[i]] <- list(prob = 1, rate = lambda[i])
      reach[[i]] <- i
      next
    }
    mx <- mixture(to, S[i, to] / lambda[i])
    times[[i]] <- canonical_coxian(c(exit[i] / lambda[i], mx$prob), c(lambda[i], mx$rate))
    reach[[i]] <- c(i, mx$states)
  }
  start <- which(alpha > 0)
  mx <- mixture(start, alpha[start] / sum(alpha[start]))
  # Rounding may leave the stopping probabilities a few units off a sum of 1.
  coxian(mx$prob / sum(mx$prob), mx$rate)
}

# The canonical form with an initial vector over rates in ascending order: the
# process starts in phase i with probability alpha[i] and passes through
# phases i, i + 1, ..., n.
coxian_from_cf1 <- function(alpha, rate) {
  call <- sys.call()
  if (!is.numeric(rate) || !all(is.finite(rate)) || any(rate <= 0))
    fail("'rate' must be positive and finite", call)
  if (length(alpha) != length(rate))
    fail(sprintf("'alpha' and 'rate' must have the same length, not %d and %d",
                 length(alpha), length(rate)), call)
  if (is.unsorted(rate))
    warning(simpleWarning("'rate' is not in ascending order; the chain is converted as given", call))
  n <- length(rate)
  S <- diag(-as.double(rate), n)
  if (n > 1L)
    S[cbind(1:(n - 1L), 2:n)] <- rate[-n]
  coxian_from_phasetype(alpha, S)
}
