# rcox.R: random generation from a Coxian distribution.

# Follows each draw along its phases with R's generator: an exponential time
# in the phase, then the chain ends with the probability of ending there
# given that the phase was reached. Vectorised over the draws, phase by phase.
rcox <- function(n, prob, rate) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call)
  n <- draw_count(n, call)
  if (!is.null(a$rows))
    return(rows_values(rcox, n, a, call, draws = TRUE))
  prob <- a$prob
  rate <- a$rate
  pn <- length(rate)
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
