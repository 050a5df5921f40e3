# The gradient of the stepped log-likelihood (the adjoint of the
# propagation), against central differences of the exact log-likelihood and
# against the gradient from the doubled chains, over chains where it is
# delicate: ties, rates far apart or nearly equal, fast phases whose gaps
# are crossed in one exact transition, probabilities at 0, phases that can
# no longer stop.

fit_loglik <- sorvane:::fit_loglik

prepared <- function(x, censored = NULL, weights = NULL, threads = 1L) {
  d <- sorvane:::fit_data(x, weights, censored, NULL)
  d$threads <- threads
  d
}

set.seed(29)
lognormal_x <- rlnorm(300, 0, 1)
lognormal_c <- runif(300) < 0.3
lognormal_w <- sample(1:3, 300, replace = TRUE)
# Weights of both signs, as where a left-truncation time subtracts its
# log S: the derivative carried back then has both signs too.
signed <- prepared(lognormal_x, lognormal_c, lognormal_w)
signed$wc <- -signed$wc
data_sets <- list(
  complete = prepared(lognormal_x),
  censored = prepared(lognormal_x, lognormal_c),
  weighted = prepared(lognormal_x, lognormal_c, lognormal_w),
  signed = signed
)

stepped_cases <- list(
  distinct = list(prob = c(0.2, 0.3, 0.5), rate = c(4, 2, 1)),
  tie = list(prob = c(0.1, 0.4, 0.5), rate = c(3, 3, 1)),
  erlang = list(prob = c(0, 0, 0, 1), rate = c(4, 4, 4, 4)),
  close = list(prob = c(0.3, 0.3, 0.4), rate = c(2, 2 * (1 + 1e-8), 1)),
  # The scale of the vector is taken out and put back many times over the
  # span of the data: the vector and its adjoint are far from 1 together.
  wide = list(prob = c(0.3, 0.3, 0.4), rate = c(500, 5, 0.5)),
  # Rates 1e8 apart; the gaps between points are stiff for the fast phase.
  far = list(prob = c(0.5, 0.5), rate = c(1e4, 1e-4)),
  stiff = list(prob = c(0.2, 0.3, 0.5), rate = c(2e4, 2e4, 1)),
  fast_last = list(prob = c(0.4, 0.1, 0.5), rate = c(1, 0.7, 3e3)),
  zeros = list(prob = c(0.5, 0, 0.5, 0, 0), rate = c(4, 2, 1, 3, 5)),
  unreachable = list(prob = c(0.5, 0.5, 0, 0), rate = c(4, 2, 1, 3)),
  six = list(prob = c(0.05, 0.1, 0, 0.25, 0.2, 0.4), rate = c(9, 1.5, 6, 6, 0.8, 2.5)),
  # Longer chains jump only over longer gaps: two fast phases ahead of six
  # slow ones, some tied.
  stiff_eight = list(prob = c(0.1, 0, 0.2, 0.1, 0.2, 0.1, 0.1, 0.2),
                     rate = c(3e4, 3e4, 2, 1.5, 1.5, 0.8, 0.6, 0.5)),
  single = list(prob = 1, rate = 1.3)
)

# The largest difference relative to the largest component of the reference.
normwise <- function(a, ref) max(abs(a - ref)) / max(abs(ref))

# Central differences of the exact log-likelihood: in each rate, and along
# prob + h (e_k - prob), which keeps the sum at 1 (the derivative there is
# g_k - sum(prob * g) for the gradient g in free coordinates); one-sided, of
# second order, where prob_k is 0 and the step may only go up (with a short
# step: the log-likelihood bends sharply as a phase starts to stop).
numeric_gradient <- function(d, prob, rate) {
  ll <- function(p, r) fit_loglik(d, p, r, stepped = FALSE)
  pn <- length(rate)
  g_rate <- vapply(seq_len(pn), function(j) {
    h <- 1e-5 * rate[j]
    up <- rate; down <- rate
    up[j] <- up[j] + h; down[j] <- down[j] - h
    (ll(prob, up) - ll(prob, down)) / (2 * h)
  }, 0)
  g_prob <- vapply(seq_len(pn), function(k) {
    dir <- -prob; dir[k] <- dir[k] + 1
    h <- 1e-6
    if (any(prob - h * dir < 0)) {
      h <- 1e-9
      return((-3 * ll(prob, rate) + 4 * ll(prob + h * dir, rate) -
                ll(prob + 2 * h * dir, rate)) / (2 * h))
    }
    (ll(prob + h * dir, rate) - ll(prob - h * dir, rate)) / (2 * h)
  }, 0)
  list(prob = g_prob, rate = g_rate)
}

test_that("the gradient agrees with central differences of the exact log-likelihood", {
  for (data in names(data_sets)) for (name in names(stepped_cases)) {
    d <- data_sets[[data]]
    cx <- stepped_cases[[name]]
    pn <- length(cx$rate)
    g <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE)[-1L]
    num <- numeric_gradient(d, cx$prob, cx$rate)
    label <- paste(data, name)
    expect_lt(normwise(g[pn + seq_len(pn)], num$rate), 1e-6, label = paste(label, "rate"))
    if (pn > 1) {
      # Looser: the one-sided differences at a probability 0 are good to
      # some 1e-6 only.
      g_prob <- g[seq_len(pn)]
      expect_lt(normwise(g_prob - sum(cx$prob * g_prob), num$prob), 2e-5,
                label = paste(label, "prob"))
    }
  }
})

test_that("the gradient agrees with the one from the doubled chains", {
  for (data in names(data_sets)) for (name in names(stepped_cases)) {
    d <- data_sets[[data]]
    cx <- stepped_cases[[name]]
    pn <- length(cx$rate)
    adjoint <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE)
    doubled <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE, stepped = "doubled")
    exact <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE, stepped = FALSE)
    label <- paste(data, name)
    # The values: the same propagation, rescaled at other times.
    expect_equal(adjoint[1], doubled[1], tolerance = 1e-12, label = paste(label, "value"))
    expect_lt(normwise(adjoint[-1L], doubled[-1L]), 1e-10, label = paste(label, "doubled"))
    expect_lt(normwise(adjoint[-1L], exact[-1L]), 1e-10, label = paste(label, "exact"))
  }
})

test_that("a phase that can no longer stop has derivative 0 in its rate", {
  d <- data_sets$weighted
  cx <- stepped_cases$unreachable
  g <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE)[-1L]
  expect_identical(g[4 + 3:4], c(0, 0))
  expect_true(all(g[4 + 1:2] != 0))
})

test_that("the gradient of a single exponential is the closed form", {
  # w log(r e^(-r x)) for observed x and -v r y for censored y: the
  # derivative in r is sum(w) / r - sum(w x) - sum(v y).
  d <- data_sets$weighted
  for (r in c(0.01, 1.3, 40)) {
    g <- fit_loglik(d, 1, r, gradient = TRUE)
    expect_equal(g[3], sum(d$wo) / r - sum(d$wo * d$xo) - sum(d$wc * d$xc), tolerance = 1e-12,
                 label = paste("rate", r))
  }
})

test_that("many blocks of points give the same result on any number of threads", {
  set.seed(5)
  x <- rlnorm(5000, 0, 1.2)
  one <- prepared(x, runif(5000) < 0.25, sample(1:4, 5000, replace = TRUE))
  three <- one; three$threads <- 3L
  for (cx in stepped_cases[c("six", "stiff")]) {
    a <- fit_loglik(one, cx$prob, cx$rate, gradient = TRUE)
    expect_identical(fit_loglik(three, cx$prob, cx$rate, gradient = TRUE), a)
    expect_lt(normwise(a[-1L], fit_loglik(one, cx$prob, cx$rate, gradient = TRUE,
                                          stepped = "doubled")[-1L]), 1e-10)
  }
})

# The exact evaluator's log density and log survival function of prepared
# data, summed here, and central differences of fourth order: the reference
# for the chains whose fast heads decay.
exact_sum <- function(d, prob, rate)
  sum(d$wo * dcox(d$xo, prob, rate, log = TRUE)) +
    sum(d$wc * pcox(d$xc, prob, rate, lower.tail = FALSE, log.p = TRUE))
central <- function(at, h) (8 * (at(1) - at(-1)) - (at(2) - at(-2))) / (12 * h)
exact_sum_gradient <- function(d, prob, rate) {
  pn <- length(rate)
  g_rate <- vapply(seq_len(pn), function(j) {
    h <- 1e-4 * rate[j]
    central(function(s) { r <- rate; r[j] <- r[j] + s * h; exact_sum(d, prob, r) }, h)
  }, 0)
  # Along prob + h (e_k - prob), which keeps the sum at 1.
  g_prob <- vapply(seq_len(pn), function(k) {
    dir <- -prob; dir[k] <- dir[k] + 1
    h <- min(1e-5, prob[k] / 4)
    central(function(s) exact_sum(d, prob + s * h * dir, rate), h)
  }, 0)
  list(prob = g_prob, rate = g_rate)
}

# The shape a fit of a smooth density takes: three fast phases that stop
# rarely ahead of nine slow ones, some tied. The fast head has decayed long
# before most points and is dropped from the propagation, a phase at a
# time; on the points beyond 1 (late) the first gap is stiff for the head
# and is entered by steps while it decays.
decayed_head <- list(
  prob = c(8e-7, 7e-5, 1.5e-3, 0.0465, 0.2, 0.1, 0.3, 0.01, 0.2, 0.05, 0.01, 0.0819292),
  rate = c(4880, 392, 64, 5, 4.9, 4.9, 4.9, 4.63, 4.63, 4.63, 4.52, 4.52))

test_that("a chain whose fast head has decayed keeps its value and gradient", {
  prob <- decayed_head$prob
  rate <- decayed_head$rate
  pn <- length(rate)
  x <- qweibull(ppoints(240), 1.5)
  set.seed(3)
  sets <- list(complete = prepared(x),
               censored = prepared(x, runif(240) < 0.3, sample(1:3, 240, replace = TRUE)),
               late = prepared(x[x > 1]))
  for (name in names(sets)) {
    d <- sets[[name]]
    num <- exact_sum_gradient(d, prob, rate)
    v <- fit_loglik(d, prob, rate, gradient = TRUE)
    g <- v[-1L]
    expect_equal(v[1], exact_sum(d, prob, rate), tolerance = 1e-13, label = paste(name, "value"))
    expect_lt(normwise(g[pn + seq_len(pn)], num$rate), 1e-8, label = paste(name, "rate"))
    # The head's derivatives are some 1e-5 of the others: each on its own.
    expect_equal(g[pn + 1:3], num$rate[1:3], tolerance = 1e-7, label = paste(name, "head rates"))
    g_prob <- g[seq_len(pn)] - sum(prob * g[seq_len(pn)])
    expect_lt(normwise(g_prob, num$prob), 1e-8, label = paste(name, "prob"))
  }
})

# The doubled chains drop their own heads with the chain's: where heads are
# dropped in stages, a doubled chain of an earlier stage holds copies of the
# phases of the later one.
test_that("the doubled chains drop decayed heads in stages with the chain", {
  cases <- list(staged = list(prob = c(0.1, 0.2, 0.3, 0.4), rate = c(2000, 300, 30, 1)),
                decayed_head = decayed_head)
  for (data in c("complete", "weighted")) for (name in names(cases)) {
    d <- data_sets[[data]]
    cx <- cases[[name]]
    pn <- length(cx$rate)
    label <- paste(data, name)
    num <- exact_sum_gradient(d, cx$prob, cx$rate)
    v <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE, stepped = "doubled")
    g <- v[-1L]
    expect_equal(v[1], exact_sum(d, cx$prob, cx$rate), tolerance = 1e-13,
                 label = paste(label, "value"))
    expect_lt(normwise(g[pn + seq_len(pn)], num$rate), 1e-8, label = paste(label, "rate"))
    g_prob <- g[seq_len(pn)] - sum(cx$prob * g[seq_len(pn)])
    expect_lt(normwise(g_prob, num$prob), 1e-8, label = paste(label, "prob"))
  }
})
