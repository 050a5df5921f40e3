# Raw moments from the phase-type closed form.

test_that("mcox agrees with the numerical integral of x^k dcox(x)", {
  for (cox in coxians[c("separated", "unsorted", "wide", "gaps", "close")]) {
    numeric_moment <- function(k)
      integrate(function(x) x^k * dcox(x, cox$prob, cox$rate), 0, Inf, rel.tol = 1e-10)$value
    # dcox is the Coxian with separated rates, a little faster, and the k-th
    # moment moves about k times as much: at most 2.7e-4 k seen here.
    for (k in 1:4)
      expect_equal(mcox(k, cox$prob, cox$rate), numeric_moment(k), tolerance = 1e-3 * k)
  }
})

test_that("mcox agrees with known forms and with actuar's phase-type moments", {
  expect_equal(mcox(1:5, 1, 2), factorial(1:5) / 2^(1:5), tolerance = 1e-14)
  # Erlang: k-th moment Gamma(n + k) / (Gamma(n) rate^k), exact with equal
  # rates, which need no separation here.
  expect_equal(mcox(1:4, c(0, 0, 1), rep(2, 3)), gamma(3 + 1:4) / (gamma(3) * 2^(1:4)), tolerance = 1e-14)
  # A mean is the sum over the ends of their probability times the mean
  # time to reach them.
  cox <- coxians$gaps
  expect_equal(mcox(1, cox$prob, cox$rate), sum(cox$prob * cumsum(1 / cox$rate)), tolerance = 1e-14)
  skip_if_not_installed("actuar")
  for (cox in coxians) {
    m <- phase_type(cox$prob, cox$rate)
    expect_equal(mcox(1:6, cox$prob, cox$rate),
                 actuar::mphtype(1:6, m$start, m$S), tolerance = 1e-12)
  }
})

test_that("high orders overflow to Inf only when the moment does", {
  expect_equal(mcox(150, 1, 1), factorial(150), tolerance = 1e-12)
  expect_identical(mcox(200, 1, 1), Inf)
  # Rates far above 1 keep moments small where k! alone overflows.
  expect_equal(mcox(200, 1, 1e3), exp(lgamma(201) - 200 * log(1e3)), tolerance = 1e-10)
  expect_identical(names(mcox(c(a = 1, b = 2), 1, 2)), c("a", "b"))
})

test_that("order 0 is 1 for every Coxian; other orders that are not counts are NaN", {
  for (cox in coxians[c("separated", "wide")])
    expect_identical(mcox(0, cox$prob, cox$rate), 1)
  expect_identical(mcox(c(2, 0, NA, 1), 1, 2), c(0.5, 1, NA, 0.5))
  expect_warning(m <- mcox(c(0, -1, 1.5, Inf), 1, 2), "NaNs produced")
  expect_identical(m, c(1, NaN, NaN, NaN))
})
