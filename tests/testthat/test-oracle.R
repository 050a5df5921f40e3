# The closed method of dcox and pcox against the matrix exponential.

# Tolerances from measurements of these cases (largest error seen, then the
# tolerance): one phase is exact; rates far apart, relative 2e-4 -> 1e-3;
# close or equal pairs, relative 1.5e-3 -> 5e-3; equal rates over three or
# four phases, absolute, as a share of the density's peak 5.2e-3 -> 1e-2 and
# of probability 1.3e-3 -> 5e-3, since their relative error is large where
# the values are small.
test_that("dcox and pcox agree with the phase-type matrix exponential", {
  skip_if_not_installed("expm")
  tiers <- list(
    list(cases = c("separated", "unsorted", "wide", "gaps"), relative = 1e-3),
    list(cases = c("close", "equal_pair"), relative = 5e-3),
    list(cases = c("erlang3", "erlang4"), peak = 1e-2, absolute = 5e-3))
  for (tier in tiers) for (name in tier$cases) {
    cox <- coxians[[name]]
    x <- mcox(1, cox$prob, cox$rate) * c(0.05, 0.2, 0.5, 1, 2, 4)
    exact <- oracle(x, cox$prob, cox$rate)
    d <- dcox(x, cox$prob, cox$rate, method = "closed")
    p <- pcox(x, cox$prob, cox$rate, method = "closed")
    s <- pcox(x, cox$prob, cox$rate, lower.tail = FALSE, method = "closed")
    if (!is.null(tier$relative)) {
      expect_lt(max(abs(d / exact[, "density"] - 1)), tier$relative, label = name)
      expect_lt(max(abs(p / (1 - exact[, "upper"]) - 1)), tier$relative, label = name)
      expect_lt(max(abs(s / exact[, "upper"] - 1)), tier$relative, label = name)
    } else {
      expect_lt(max(abs(d - exact[, "density"])) / max(exact[, "density"]), tier$peak, label = name)
      expect_lt(max(abs(p - (1 - exact[, "upper"]))), tier$absolute, label = name)
    }
  }
})

test_that("one exponential phase is exact", {
  x <- c(0, 0.1, 0.5, 1, 3, 10)
  expect_equal(dcox(x, 1, 2), dexp(x, 2), tolerance = 1e-14)
  expect_equal(pcox(x, 1, 2), pexp(x, 2), tolerance = 1e-14)
  expect_equal(pcox(x, 1, 2, lower.tail = FALSE), pexp(x, 2, lower.tail = FALSE), tolerance = 1e-12)
})

test_that("the routine gets the phases in ascending order of rate", {
  # The values are the routine's own for that visiting order, bit for bit.
  cox <- coxians$unsorted
  x <- c(0.1, 1, 2.5)
  P <- param_vector(1, x, cox$prob, cox$rate, visit = c(2, 3, 1))
  expect_identical(dcox(x, cox$prob, cox$rate, method = "closed"), routine(P))
  P[1] <- 2
  expect_identical(pcox(x, cox$prob, cox$rate, method = "closed"), routine(P))
  # The visiting order in phase order would push the rate 1 down.
  expect_false(identical(dcox(x, cox$prob, cox$rate, method = "closed"),
                         routine(param_vector(1, x, cox$prob, cox$rate, visit = 1:3))))
})
