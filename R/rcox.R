# rcox.R: random generation from a Coxian distribution.

# Follows each draw along its phases with R's generator: an exponential time
# in the phase, then the chain ends with the probability of ending there
# given that the phase was reached. Vectorised over the draws, phase by phase.
rcox <- function(n, prob, rate) {
  if (is.list(prob)) list2env(object_parameters(prob, missing(rate), sys.call()), environment())
  if (is.matrix(prob) || is.matrix(rate)) return(rows_values(rcox, n, prob, rate, sys.call(), draws = TRUE))
  call <- sys.call()
  pn <- check_coxian(prob, rate, call)
  # As in stats: a vector of any other length than 1 (none included) asks
  # for as many draws as it has elements.
  if (length(n) != 1L)
    n <- length(n)
  else if (length(n) != 1L || !(is.numeric(n) || is.logical(n)) || is.na(n) ||
           n < 0 || n >= 2^52)
    fail("'n' must be a non-negative number, or a vector whose length is the number of draws", call)
  n <- trunc(as.double(n))
  h <- stop_given_reached(prob)
  t <- numeric(n)
  going <- seq_len(n)
  for (k in seq_len(pn)) {
    m <- length(going)
    if (!m)
      break
    t[going] <- t[going] + rexp(m, rate[k])
    if (k < pn)
      going <- going[runif(m) >= h[k]]
  }
  t
}
