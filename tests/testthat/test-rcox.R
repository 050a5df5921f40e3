# Random generation along the phase path.

test_that("rcox follows pcox", {
  for (cox in coxians[c("separated", "wide", "gaps", "erlang3")]) {
    set.seed(20240607)
    r <- rcox(5000, cox$prob, cox$rate)
    expect_true(all(r > 0))
    # With this seed every case passes easily (the smallest p-value is
    # 0.26); a wrong phase path moves D far beyond the 1% point.
    expect_gt(suppressWarnings(ks.test(r, pcox, prob = cox$prob, rate = cox$rate))$p.value, 0.01)
  }
})

test_that("a phase after the last possible end is never entered", {
  # Without the last rate's phase the draws would have a mean near 1.
  set.seed(1)
  r <- rcox(4000, c(1, 0), c(1, 1e-6))
  expect_lt(max(r), 20)
  expect_equal(mean(r), 1, tolerance = 0.05)
})

test_that("set.seed reproduces, and n is read as stats reads it", {
  cox <- coxians$gaps
  set.seed(42)
  a <- rcox(10, cox$prob, cox$rate)
  set.seed(42)
  expect_identical(rcox(10, cox$prob, cox$rate), a)
  expect_length(rcox(c(7, 8, 9), cox$prob, cox$rate), 3)
  expect_length(rcox(2.9, cox$prob, cox$rate), 2)
  expect_identical(rcox(0, cox$prob, cox$rate), numeric(0))
  # A vector of no elements asks for no draws, as rexp(numeric(0)) does,
  # and leaves the generator where it was.
  set.seed(42)
  expect_identical(rcox(numeric(0), cox$prob, cox$rate), rexp(numeric(0), 1))
  expect_identical(rcox(character(0), cox$prob, cox$rate), numeric(0))
  expect_identical(rcox(10, cox$prob, cox$rate), a)
})
