# Points and rates at the ends of the doubles: x up to the largest double,
# rates from 1e-308 to 1e308, where products rate * x overflow and
# exponentials fall far below the doubles.

# The logarithms of f and S, and h, H, F and log F, for distinct rates, from
# the closed form of the chain's phase probabilities in high precision:
#   u_j = e^(-rmin x) prod_(k<j) r_k sum_(i<=j) e^(-(r_i - rmin) x) / prod_(l<=j, l!=i) (r_l - r_i),
# rmin the smallest rate, factored out so that the sums stay within MPFR's
# range where e^(-rmin x) itself does not.
distinct_rates_reference <- function(x, prob, rate, bits = 2000) {
  skip_if_not_installed("Rmpfr")
  pn <- length(rate)
  r <- Rmpfr::mpfr(rate, bits)
  p <- Rmpfr::mpfr(prob, bits)
  upper <- rev(cumsum(rev(p)))
  rmin <- min(r)
  one <- function(at) {
    xm <- Rmpfr::mpfr(at, bits)
    lead <- -rmin * xm
    u <- lapply(seq_len(pn), function(j) {
      s <- Rmpfr::mpfr(0, bits)
      for (i in seq_len(j)) {
        d <- Rmpfr::mpfr(1, bits)
        for (l in seq_len(j)) if (l != i) d <- d * (r[l] - r[i])
        s <- s + exp(-(r[i] - rmin) * xm) / d
      }
      if (j > 1) s <- s * prod(r[seq_len(j - 1)])
      s
    })
    u <- do.call(c, u)
    log_S <- lead + log(sum(upper * u))
    log_f <- lead + log(sum(p * r * u))
    F <- -expm1(log_S)
    c(f = Rmpfr::asNumeric(exp(log_f)), S = Rmpfr::asNumeric(exp(log_S)),
      log_f = Rmpfr::asNumeric(log_f), log_S = Rmpfr::asNumeric(log_S),
      h = Rmpfr::asNumeric(exp(log_f - log_S)), H = Rmpfr::asNumeric(-log_S),
      F = Rmpfr::asNumeric(F), log_F = Rmpfr::asNumeric(log(F)))
  }
  t(vapply(x, one, numeric(8)))
}

# tolerance: a few units of rounding times the condition in x, about the
# largest rate times x among the phases that matter.
expect_every_quantity <- function(x, prob, rate, tolerance = 1e-15) {
  ref <- distinct_rates_reference(x, prob, rate)
  info <- sprintf("rates %s", paste(format(rate), collapse = ", "))
  expect_log(dcox(x, prob, rate, log = TRUE), ref[, "log_f"], tolerance, info)
  expect_log(pcox(x, prob, rate, lower.tail = FALSE, log.p = TRUE), ref[, "log_S"], tolerance, info)
  expect_rel(hcox(x, prob, rate), ref[, "h"], tolerance, info)
  expect_rel(Hcox(x, prob, rate), ref[, "H"], tolerance, info)
  expect_rel(pcox(x, prob, rate), ref[, "F"], tolerance, info)
  expect_log(pcox(x, prob, rate, log.p = TRUE), ref[, "log_F"], tolerance, info)
  expect_rel(dcox(x, prob, rate), ref[, "f"], tolerance, info)
  expect_rel(pcox(x, prob, rate, lower.tail = FALSE), ref[, "S"], tolerance, info)
}

test_that("far out, where the fast phases' rate times x overflows, every quantity has its limit", {
  # The hazard tends to the smallest rate, log S to minus it times x; at
  # 1e308 the rates 4 and 2 times x pass the doubles, 1.5 times x does not.
  p <- c(0.1, 0.3, 0.6)
  r <- c(4, 2, 1.5)
  x <- c(1e100, 1e300, 1e307, 1e308, 1.19e308)
  expect_every_quantity(x, p, r)
  expect_identical(hcox(1e308, p, r), 1.5)
  expect_identical(pcox(1e308, p, r, lower.tail = FALSE, log.p = TRUE), -1.5e308)
  expect_identical(Hcox(1e308, p, r), 1.5e308)
  # The smallest rate times x past the doubles: the limits at infinity.
  x <- c(1.2e308, .Machine$double.xmax)
  expect_identical(pcox(x, p, r, lower.tail = FALSE, log.p = TRUE), c(-Inf, -Inf))
  expect_identical(Hcox(x, p, r), c(Inf, Inf))
  expect_identical(hcox(x, p, r), c(1.5, 1.5))
  # The slowest phase first or in the middle, where it is reached only
  # through faster ones.
  expect_every_quantity(c(1e250, 1e308), c(0.2, 0.3, 0.5), c(1.2, 1.7, 1.5))
  expect_every_quantity(c(1e250, 1e308), c(0.5, 0.5), c(3, 1e-100))
})

test_that("a phase whose rate times x overflows is passed at once, nearer in", {
  # Rates 1e308 and 1e-200 at x = 1e200: the first phase's node is 1e508,
  # the second's 1; f is 1e-200 / e (3.68e-201).
  expect_every_quantity(1e200, c(0, 1), c(1e308, 1e-200))
  expect_rel(dcox(1e200, c(0, 1), c(1e308, 1e-200)), 1e-200 * exp(-1), 1e-15)
  # Ending after the fast first phase: a point mass near 0 that F counts.
  expect_every_quantity(c(1e100, 1e200, 1e201), c(0.3, 0.7), c(1e308, 1e-200))
  # The fast phase in the middle, at points where the others are in the
  # body of the distribution, and near the limit regime.
  expect_every_quantity(c(0.1, 3, 30), c(0.2, 0.3, 0.5), c(1, 1e308, 2), tolerance = c(1e-15, 1e-15, 1e-14))
  expect_every_quantity(c(1e-3, 1), c(0.25, 0.25, 0.5), c(1e306, 1e307, 0.5))
  expect_every_quantity(1e300, c(0.5, 0.5), c(1e9, 1e-280))
  # Rates at both ends of the doubles in one chain.
  expect_every_quantity(c(1e295, 1e300, 1e307), c(0.5, 0.5), c(1e308, 1e-308))
})

test_that("phases far faster than the ones that carry weight are passed at once, though their products stay doubles", {
  # Nodes 0.1, 1e60 and 1e280 at x = 1: each node is a double, but the
  # products of their gaps are not; T is the first phase's time to within
  # 1e-60. The smallest node below the doubles (4e-426) beside one of 3e108,
  # and the same with a point mass at 0 and a phase between.
  expect_every_quantity(c(0.01, 1, 10), c(0.25, 0.25, 0.5), c(0.1, 1e60, 1e280))
  expect_every_quantity(c(1e-3, 1, 30), c(0.2, 0.3, 0.5), c(1, 1e30, 1e300))
  expect_rel(hcox(2.171632e-196, c(0.26, 0.74), c(2e-230, 1.5e304)), 2e-230, 1e-15)
  expect_every_quantity(c(1e229, 3e230), c(0.26, 0.74), c(2e-230, 1.5e304))
  expect_every_quantity(c(1e-20, 1, 1e3), c(0.4, 0.2, 0.4), c(1e250, 2, 1e300))
})

test_that("the expansion's coefficients across rates 1e252 apart keep every group", {
  # A coefficient of the rate 7e80's group is a product of ratios near
  # 1e-336, below the doubles: it fell to 0 and the hazard came out 2.4
  # times too large. At these points every other method declines or the
  # expansion comes first.
  p <- c(0.27, 0.43, 0.3)
  r <- c(4.08e-171, 3.23e81, 7.04e80)
  x <- c(3.5e-262, 1e-150, 1e-100)
  expect_every_quantity(x, p, r)
  expect_rel(hcox(x, p, r), rep(p[1] * r[1], 3), 1e-15)
  expect_every_quantity(c(3e-215, 1e-210), c(0.12, 0.88), c(1.02e-242, 6.46e204))
})

test_that("products of rates and points below the doubles keep their factors", {
  # Erlang(2) with rate 1e-200 at x = 1e-200: f = r^2 x e^(-r x), whose
  # logarithm the product r x = 1e-400 alone would lose; F = (r x)^2 / 2 to
  # first order. Two rates: f = r1 r2 x (1 - (r1 + r2) x / 2 + ...).
  r <- 1e-200
  x <- c(1e-200, 1e-150)
  expect_log(dcox(x, c(0, 1), c(r, r), log = TRUE), 2 * log(r) + log(x), 1e-15)
  expect_log(pcox(x, c(0, 1), c(r, r), log.p = TRUE), 2 * (log(r) + log(x)) - log(2), 1e-15)
  expect_log(dcox(x, c(0, 1), c(r, 2 * r), log = TRUE), log(2) + 2 * log(r) + log(x), 1e-15)
})

test_that("Erlang densities and tails far below the doubles near 0 keep their logarithms", {
  # log f = log r + (n - 1) log(r x) - r x - log (n - 1)!, log F to first
  # order n log(r x) - log n!, at rate 1 (where the Poisson mixture's terms
  # vanish) and at rates and points whose product is below the doubles.
  for (n in c(2, 3, 6)) {
    for (r in c(1, 2.3e-295, 1e-250)) {
      x <- c(1e-100, 1e-300, 1e-320)
      a <- exp(log(r) + log(x))
      p <- c(rep(0, n - 1), 1)
      info <- sprintf("n %d, rate %g", n, r)
      expect_log(dcox(x, p, rep(r, n), log = TRUE), log(r) + (n - 1) * (log(r) + log(x)) - a - lgamma(n),
                 1e-15, info)
      expect_log(pcox(x, p, rep(r, n), log.p = TRUE), n * (log(r) + log(x)) - lgamma(n + 1), 1e-15, info)
    }
  }
})

test_that("the smallest and largest rates at the smallest and largest points", {
  # One phase: f = r e^(-r x), log S = -r x, exactly.
  for (r in c(1e-308, 1e308)) {
    x <- c(5e-324, 1e-310, 1e-300, 1, 1e300, 1e308)
    expect_log(dcox(x, 1, r, log = TRUE), log(r) - r * x, 1e-15, info = format(r))
    expect_log(pcox(x, 1, r, lower.tail = FALSE, log.p = TRUE), -r * x, 1e-15, info = format(r))
    expect_rel(hcox(x, 1, r), rep(r, length(x)), 1e-15, info = format(r))
  }
  # Two equal rates: S = e^(-a) (1 + a / 2), f = r e^(-a) (1 + a) / 2 with
  # a = r x, and F = 1 - S formed without cancellation where a is small.
  r <- 1e-308
  x <- c(1e290, 1e300, 1e308)
  a <- r * x
  expect_log(pcox(x, c(0.5, 0.5), c(r, r), lower.tail = FALSE, log.p = TRUE), -a + log1p(a / 2), 1e-15)
  expect_rel(hcox(x, c(0.5, 0.5), c(r, r)), r * (1 + a) / (2 + a), 1e-15)
  expect_rel(pcox(x, c(0.5, 0.5), c(r, r)), -expm1(-a) - a * exp(-a) / 2, 1e-14)
  r <- 1e308
  x <- c(5e-324, 1e-315, 1e-310)
  a <- r * x
  expect_log(pcox(x, c(0.5, 0.5), c(r, r), log.p = TRUE), log(-expm1(-a) - a * exp(-a) / 2), 1e-15)
})

test_that("moments overflow to Inf and stay finite where they are doubles", {
  skip_if_not_installed("Rmpfr")
  # E[T^k] for two phases with probabilities 1/2: half that of the first
  # phase's exponential, half that of the sum of both.
  two_phase_moments <- function(k, rate) {
    r <- Rmpfr::mpfr(rate, 200)
    vapply(k, function(k) {
      i <- 0:k
      both <- sum(choose(k, i) * factorial(i) / r[1]^i * factorial(k - i) / r[2]^(k - i))
      Rmpfr::asNumeric(factorial(k) / r[1]^k / 2 + both / 2)
    }, numeric(1))
  }
  for (rate in list(c(1e-308, 1e-308), c(1e308, 1e-308), c(1e-308, 1e308), c(1e308, 1e308), c(1e-200, 3e-150))) {
    expected <- two_phase_moments(1:3, rate)
    got <- mcox(1:3, c(0.5, 0.5), rate)
    expect_identical(is.finite(got), is.finite(expected), info = format(rate))
    fin <- is.finite(expected) & expected > 0
    expect_rel(got[fin], expected[fin], 1e-14, info = format(rate))
  }
  expect_identical(mcox(1:3, c(0.5, 0.5), c(1e-308, 1e-308)), c(1.5e308, Inf, Inf))
})
