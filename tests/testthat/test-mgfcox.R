# The moment generating function, against numerical integration, the moments
# and the phase-type form's resolvent alpha (-S - t I)^-1 exit.

mgf_resolvent <- function(t, prob, rate) {
  n <- length(rate)
  S <- diag(-rate, n)
  reach <- rev(cumsum(rev(prob)))
  if (n > 1) S[cbind(1:(n - 1), 2:n)] <- rate[-n] * reach[-1] / reach[-n]
  exit <- -rowSums(S)
  vapply(t, function(u) solve(-S - u * diag(n), exit)[1], 0)
}

cases <- list(list(prob = c(0.2, 0.3, 0.5), rate = c(3, 1, 2)),
              list(prob = c(0, 0, 1), rate = c(2, 2, 2)),
              list(prob = c(0.5, 0.5, 0), rate = c(1, 4, 1e-3)))

test_that("mgfcox agrees with the integral of e^(tx) f(x) and with the resolvent", {
  for (cs in cases) {
    top <- min(cs$rate[seq_len(max(which(cs$prob > 0)))])
    t <- c(-5, -0.5, 0, 0.3 * top, 0.8 * top)
    m <- mgfcox(t, cs$prob, cs$rate)
    quad <- vapply(t, function(u)
      integrate(function(x) exp(u * x) * dcox(x, cs$prob, cs$rate), 0, 400 / top,
                rel.tol = 1e-12, subdivisions = 1000L)$value, 0)
    expect_equal(m, quad, tolerance = 1e-9)
    expect_equal(m, mgf_resolvent(t, cs$prob, cs$rate), tolerance = 1e-13)
    expect_equal(mgfcox(t, cs$prob, cs$rate, log = TRUE), log(m), tolerance = 1e-14)
  }
})

test_that("the derivatives of mgfcox at 0 are the moments", {
  for (cs in cases) {
    h <- 1e-3 * min(cs$rate[seq_len(max(which(cs$prob > 0)))])
    m <- mgfcox(c(-2 * h, -h, h, 2 * h), cs$prob, cs$rate)
    first <- (8 * (m[3] - m[2]) - (m[4] - m[1])) / (12 * h)
    second <- (-m[4] + 16 * m[3] - 30 + 16 * m[2] - m[1]) / (12 * h^2)
    # E[T] = sum_k prob[k] sum_{j <= k} 1 / rate[j].
    expect_equal(first, sum(cs$prob * cumsum(1 / cs$rate)), tolerance = 1e-9)
    expect_equal(first, mcox(1, cs$prob, cs$rate), tolerance = 1e-9)
    expect_equal(second, mcox(2, cs$prob, cs$rate), tolerance = 1e-6)
  }
})

test_that("the log scale reaches where the value underflows", {
  skip_if_not_installed("Rmpfr")
  prob <- c(0.2, 0.3, 0.5)
  rate <- c(3, 1, 2)
  t <- c(-1e100, -1e300)
  # The terms at very negative t, in 200-bit arithmetic.
  ref <- vapply(t, function(u) {
    r <- Rmpfr::mpfr(rate, 200)
    f <- cumprod(r / (r - u))
    Rmpfr::asNumeric(log(sum(Rmpfr::mpfr(prob, 200) * f)))
  }, 0)
  expect_equal(mgfcox(t, prob, rate, log = TRUE), ref, tolerance = 1e-15)
  expect_equal(mgfcox(t, prob, rate), exp(ref), tolerance = 1e-13)
})

test_that("at and above the smallest reachable rate the value is Inf", {
  prob <- c(0.5, 0.5, 0)
  rate <- c(1, 4, 1e-3)
  # The third phase is never reached: its rate does not bound t.
  expect_identical(mgfcox(c(0.5, 1, 2, Inf), prob, rate)[2:4], c(Inf, Inf, Inf))
  expect_true(is.finite(mgfcox(0.5, prob, rate)))
  expect_identical(mgfcox(1, prob, rate, log = TRUE), Inf)
  expect_identical(mgfcox(-Inf, prob, rate), 0)
  expect_identical(mgfcox(-Inf, prob, rate, log = TRUE), -Inf)
  expect_identical(mgfcox(c(NA, NaN), prob, rate), c(NA, NaN))
  m <- matrix(c(0, -1), 1, 2)
  expect_identical(dim(mgfcox(m, prob, rate)), c(1L, 2L))
  expect_error(mgfcox("a", prob, rate), "'t' must be numeric")
})
