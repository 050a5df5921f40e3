# An independent evaluation of a Coxian: the phase-type form, a start in
# phase 1 and the sub-generator S with -rate[k] on the diagonal and rate[k]
# times the probability of going on after phase k above it, through the
# matrix exponential of package expm.
phase_type <- function(prob, rate) {
  n <- length(rate)
  S <- diag(-rate, n)
  reach <- rev(cumsum(rev(prob)))   # probability of reaching phase k
  if (n > 1)
    for (k in 1:(n - 1))
      S[k, k + 1] <- rate[k] * reach[k + 1] / reach[k]
  list(S = S, exit = -rowSums(S), start = c(1, rep(0, n - 1)))
}

# Density and upper tail at x, the latter free of the cancellation in 1 - F.
oracle <- function(x, prob, rate) {
  m <- phase_type(prob, rate)
  t(vapply(x, function(at) {
    E <- as.matrix(expm::expm(m$S * at))
    row <- drop(m$start %*% E)
    c(density = sum(row * m$exit), upper = sum(row))
  }, numeric(2)))
}

# Coxians the tests use, in tiers of how far the separation and the
# cancellation take the closed form from the exact values: the rates of each
# case are moved apart by up to about 1e-3 relative before the closed form
# is used, and equal rates over several phases make mixture weights up to
# 1e13, whose cancellation costs absolute digits.
coxians <- list(
  separated = list(prob = c(0.2, 0.3, 0.5), rate = c(1, 2, 3)),
  unsorted = list(prob = c(0.2, 0.3, 0.5), rate = c(3, 1, 2)),
  wide = list(prob = c(0.1, 0.2, 0.3, 0.4), rate = c(0.05, 0.5, 5, 50)),
  gaps = list(prob = c(0, 0.5, 0, 0.5), rate = c(1, 4, 2, 8)),
  close = list(prob = c(0.5, 0.5), rate = c(1, 1.01)),
  equal_pair = list(prob = c(0, 1), rate = c(2, 2)),
  erlang3 = list(prob = c(0, 0, 1), rate = c(1, 1, 1)),
  erlang4 = list(prob = c(0, 0, 0, 1), rate = c(3, 3, 3, 3))
)
