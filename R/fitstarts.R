# fitstarts.R: starting values for fits of pn phases, on the unit time scale
# (the data's mean is about 1).
#
# Maximum likelihood fits of Coxians take a few typical shapes, and a local
# optimiser finds a maximum only from a start of the right shape:
#   - a body of nearly equal fast phases that ends with a high probability,
#     then one or more slow phases that carry a long tail (heavy-tailed data
#     and data with a clear mode);
#   - widely spread rates, each phase ending the chain with some probability:
#     close to a mixture of exponentials (highly variable data);
#   - mixtures of Erlang distributions of several orders on nearly equal
#     rates (data with several modes or a light tail);
#   - a fit of fewer phases with one phase split in two, a phase added in
#     front or behind, or an unused phase appended (the last one has the
#     smaller fit's log-likelihood exactly, so that a larger fit is never
#     worse than a smaller one).
# Every start is a Coxian in canonical form with every probability at least
# a small floor, so that the optimiser can move each one.

# A weighted sample that stands for the data when only its shape is needed:
# exact times, and censored ones at the points the data model gives.
fit_sample <- function(d) {
  if (!is.null(d$sample))
    return(d$sample)
  t <- c(d$xo, d$xc)
  w <- c(d$wo, d$wc)
  o <- order(t)
  list(t = t[o], w = w[o])
}

# Weighted quantiles of the sample at the probabilities p.
sample_quantile <- function(s, p) {
  cw <- cumsum(s$w) / sum(s$w)
  s$t[pmin(length(s$t), findInterval(p, cw) + 1L)]
}

# prob floored at floor and renormalised, and the Coxian in canonical form.
start_coxian <- function(prob, rate, floor = 1e-3) {
  s <- canonical_coxian(prob, rate)
  p <- pmax(s$prob, floor)
  list(prob = p / sum(p), rate = s$rate)
}

# A body of m phases of rate m / body ending with probability 1 - eps, then
# pn - m tail phases whose rates fall by a factor ratio from one to the next,
# each ending the chain with probability 1/2 once reached, with the tail's
# mean chosen so that the whole mean is that of the sample.
body_tail_start <- function(pn, m, body, eps, mean, ratio = 3) {
  k <- pn - m
  tail_mean <- max((mean - body) / eps, 2 * body / m)
  # The tail's phases: rates c, c/ratio, c/ratio^2, ... with stopping
  # probabilities 1/2, 1/2, ..., 1: its mean is sum of reach_j / rate_j.
  reach <- 0.5^(seq_len(k) - 1L)
  # Rates spread over more than four orders of magnitude make every gap
  # between data points stiff, and the likelihood slow to evaluate.
  if (k > 1L)
    ratio <- min(ratio, 1e4^(1 / (k - 1L)))
  rel <- ratio^(seq_len(k) - 1L)
  c <- sum(reach * rel) / tail_mean
  h <- c(rep(0, m - 1L), 1 - eps, rep(0.5, k - 1L), 1)
  reach_all <- cumprod(c(1, 1 - h[-pn]))
  list(prob = reach_all * h, rate = c(rep(m / body, m), c / rel))
}

# Rates spread by a factor rho from phase to phase around the sample's
# scale, with the chain's probabilities of ending at each phase shaped so
# that the slow phases carry the upper part of the data.
spread_start <- function(pn, rho, mass) {
  rho <- min(rho, 1e4^(1 / max(1L, pn - 1L)))
  rate <- rho^((pn - 1):0 - (pn - 1) / 2)
  list(prob = mass / sum(mass), rate = rate / sum(mass / sum(mass) / rate))
}

# A mixture of exponentials read off the sample: it is cut at quantiles
# into pn groups of the given masses, each group an exponential phase of its
# mean; with well separated rates the Coxian with those rates in decreasing
# order and those probabilities is close to the mixture.
quantile_start <- function(s, pn, mass) {
  mass <- mass / sum(mass)
  cuts <- c(0, cumsum(mass))
  cw <- cumsum(s$w) / sum(s$w)
  means <- vapply(seq_len(pn), function(k) {
    in_group <- cw > cuts[k] & cw <= cuts[k + 1L] + 1e-12
    if (!any(in_group))
      in_group <- which.min(abs(cw - (cuts[k] + cuts[k + 1L]) / 2))
    stats::weighted.mean(s$t[in_group], s$w[in_group])
  }, 0)
  means <- pmax(means, 1e-6 * max(means))
  # Equal means would give equal rates; spread them a little.
  means <- means * (1 + 1e-3 * seq_len(pn))
  list(prob = mass, rate = 1 / means)
}

# Starts for pn >= 2 phases that need no smaller fit.
fresh_starts <- function(d, pn) {
  s <- fit_sample(d)
  mean <- stats::weighted.mean(s$t, s$w)
  q <- sample_quantile(s, c(0.1, 0.25, 0.5, 0.75))
  starts <- list()
  add <- function(x, family) starts[[length(starts) + 1L]] <<- c(x, list(family = family))
  # A chain of slowly spread rates that mostly runs to its end, and Erlang
  # mixtures of every order on nearly equal rates.
  add(list(prob = c(rep(0.1 / pn, pn - 1L), 1), rate = pn * 1.5^(((pn - 1):0) - (pn - 1) / 2)),
      "chain")
  add(list(prob = rep(1 / pn, pn), rate = (pn + 1) / 2 * (1 + 0.02 * ((pn - 1):0))), "Erlang mixture")
  add(list(prob = c(rep(0.02, pn - 1L), 1), rate = pn / mean * (1 + 0.01 * ((pn - 1):0))),
      "Erlang mixture")
  # Bodies of every length up to pn - 1 ending in a slow tail.
  bodies <- unique(c(pn - 1L, max(1L, pn - 2L), max(1L, pn - 3L), max(1L, (pn - 1L) %/% 2L), 1L))
  for (m in bodies) for (body in unique(c(q[3L], q[2L], q[4L])))
    for (eps in c(0.02, 0.1, 0.3, 0.6)) for (ratio in if (m < pn - 1L) c(3, 10) else 3)
      if (body > 0)
        add(body_tail_start(pn, m, min(body, 0.999 * mean / (1 - eps)), eps, mean, ratio),
            paste("body and tail", m))
  # Two groups of the sample: the lower share alpha ends after a head of j
  # phases of its mean, the rest runs on through pn - j phases that add the
  # difference of the two groups' means (bimodal data, a mode after a fast
  # start).
  for (alpha in c(0.2, 0.4, 0.6, 0.8)) for (j in seq_len(pn - 1L)) {
    if (j < 1L || j >= pn)
      next
    cw <- cumsum(s$w) / sum(s$w)
    low <- cw <= alpha
    if (!any(low) || all(low))
      next
    m1 <- stats::weighted.mean(s$t[low], s$w[low])
    m2 <- stats::weighted.mean(s$t[!low], s$w[!low])
    if (!(m2 > 1.05 * m1))
      next
    h <- c(rep(0, j - 1L), alpha, rep(0, pn - j - 1L), 1)
    add(list(prob = cumprod(c(1, 1 - h[-pn])) * h,
             rate = c(rep(j / m1, j), rep((pn - j) / (m2 - m1), pn - j))), paste("head and mode", j))
  }
  # Mixtures of exponentials: spread rates, and groups of the sample.
  for (rho in c(2, 4, 10, 30)) {
    add(spread_start(pn, rho, rep(1, pn)), "spread")
    add(spread_start(pn, rho, 0.5^((pn - 1):0)), "spread")
  }
  if (length(s$t) >= pn) {
    add(quantile_start(s, pn, rep(1, pn)), "quantile groups")
    add(quantile_start(s, pn, 0.5^(seq_len(pn) - 1L)), "quantile groups")
    add(quantile_start(s, pn, 0.5^((pn - 1):0)), "quantile groups")
  }
  # Random Coxians, from a stream of their own (the caller's random numbers
  # are left as they were), so that the screen also sees shapes none of the
  # rules above makes.
  for (r in random_starts(pn, 24L, mean))
    add(r, "random")
  # The Coxian of pn phases closest to the sample's first three moments.
  m3 <- vapply(1:3, function(k) stats::weighted.mean(s$t^k, s$w), 0)
  if (exists("coxian_from_moments", mode = "function") && all(is.finite(m3))) {
    mo <- tryCatch(suppressWarnings(coxian_from_moments(m3, pn = pn)), error = function(e) NULL)
    if (!is.null(mo) && length(mo$rate) == pn && all(is.finite(mo$rate)) && all(mo$rate > 0))
      add(list(prob = mo$prob, rate = mo$rate), "moments")
  }
  starts
}

# A fit of m < pn phases with pn - m unused phases appended: the last phase
# that can end the chain ends it with probability as close to 1 as the
# parameter box allows, and the phases behind it are slower. Its
# log-likelihood is that of the smaller fit (to about 1e-10 relative).
padded_start <- function(previous, pn) {
  m <- length(previous$rate)
  rate <- c(previous$rate, min(previous$rate) / 2^(seq_len(pn - m)))
  h <- c(stop_given_reached(previous$prob), rep(0.5, pn - m - 1L), 1)
  h[m] <- 1 - 2e-10
  reach <- cumprod(c(1, 1 - h[-pn]))
  list(prob = reach * h, rate = rate)
}

# Starts for pn phases grown from a fit of m < pn phases.
grown_starts <- function(previous, pn) {
  p <- previous$prob
  r <- previous$rate
  m <- length(r)
  extra <- pn - m
  starts <- list()
  add <- function(x) starts[[length(starts) + 1L]] <<- c(x, list(family = "grown"))
  # Fast phases in front: fits of data with few short times often have a
  # short delay that is never left early.
  for (speed in c(3, 30))
    add(list(prob = c(rep(0.01, extra), 0.99 * p), rate = c(speed * r[1L] * 1.1^(extra:1 - 1), r)))
  # Phases split in two of about twice their rate (each split keeps the
  # phase's mean); with more than one phase to add, the most used phases.
  use <- order(rev(cumsum(rev(p))) / r, decreasing = TRUE)
  splits <- if (extra == 1L) as.list(seq_len(m)) else
    list(sort(use[seq_len(min(extra, m))]), seq_len(m))
  for (set in splits) {
    pj <- p
    rj <- r
    for (j in rev(set)) {
      if (length(rj) >= pn)
        break
      pj <- append(pj, 0, after = j - 1L)
      rj <- append(rj, rj[j], after = j - 1L)
      rj[j + 0:1] <- 2 * rj[j] * c(1.1, 1 / 1.1)
    }
    while (length(rj) < pn) {
      pj <- c(pj, 0)
      rj <- c(rj, rj[length(rj)] / 2)
    }
    add(list(prob = pj, rate = rj))
  }
  # The last phase followed by slower ones that take part of its mass.
  add(list(prob = c(p[-m], 0.7 * p[m], 0.3 * p[m] * rep(1 / extra, extra)),
           rate = c(r, r[m] / 2^seq_len(extra))))
  # The body lengthened: the phases of the largest rate repeated.
  j <- which.max(r)
  add(list(prob = c(rep(0, extra), p), rate = c(rep(r[j] * (1 + extra / m), extra), r * (1 + extra / m))))
  starts
}

# n random Coxians of pn phases, the same ones in every call: rates log-
# uniform over four orders of magnitude around 1 / mean, stopping
# probabilities uniform on the simplex. The global random number stream is
# saved and put back.
random_starts <- function(pn, n, mean) {
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had)
    saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", saved, envir = globalenv()) else
    rm(".Random.seed", envir = globalenv()))
  kind <- RNGkind()
  on.exit(do.call(RNGkind, as.list(kind)), add = TRUE, after = FALSE)
  RNGkind("Mersenne-Twister", "Inversion", "Rejection")
  set.seed(7919L + pn)
  lapply(seq_len(n), function(i) {
    rate <- exp(stats::runif(pn, log(0.05), log(20))) / mean
    prob <- -log(stats::runif(pn))
    list(prob = prob / sum(prob), rate = rate)
  })
}
