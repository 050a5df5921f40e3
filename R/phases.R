# phases.R: the Coxian as a chain of phases, for simulation and moments.

# Probability that the process ends right after phase k, given that it has
# reached phase k: prob[k] over the probability of reaching phase k, which is
# the sum of prob[k:pn] (summed from the end, so that small tails keep their
# digits). A phase that cannot be reached ends the chain; the last one always
# does.
stop_given_reached <- function(prob) {
  pn <- length(prob)
  reach <- rev(cumsum(rev(prob)))
  h <- ifelse(reach > 0, prob / reach, 1)
  h[pn] <- 1
  pmin(pmax(h, 0), 1)
}
