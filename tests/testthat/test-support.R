# The first argument: support, special values, recycling and attributes.

test_that("outside the support and at the special values nothing reaches the routine", {
  cox <- coxians$separated
  x <- c(-Inf, -3, -1e-300, 0, Inf, NA, NaN)
  expect_identical(dcox(x, cox$prob, cox$rate), c(0, 0, 0, dcox(0, cox$prob, cox$rate), 0, NA, NaN))
  expect_identical(pcox(x, cox$prob, cox$rate), c(0, 0, 0, 0, 1, NA, NaN))
  expect_identical(pcox(x, cox$prob, cox$rate, lower.tail = FALSE), c(1, 1, 1, 1, 0, NA, NaN))
  expect_identical(dcox(x[1:5], cox$prob, cox$rate, log = TRUE)[c(1:3, 5)], rep(-Inf, 4))
  # The density at 0 is the rate out of phase 1 into the end.
  expect_equal(dcox(0, cox$prob, cox$rate), 0.2 * 1, tolerance = 1e-3)
  # A negative first value would make the library's probe fail.
  expect_identical(dcox(c(-5, 1), cox$prob, cox$rate)[1], 0)
  expect_identical(qcox(c(NA, NaN), cox$prob, cox$rate), c(NA, NaN))
})

test_that("results keep the first argument's length and attributes, as stats does", {
  cox <- coxians$separated
  named <- c(a = 0.5, b = 1, c = -1)
  expect_identical(names(dcox(named, cox$prob, cox$rate)), names(named))
  m <- matrix(c(0.5, 1, 2, NA), 2, dimnames = list(c("r1", "r2"), c("c1", "c2")))
  for (f in list(dcox, pcox))
    expect_identical(attributes(f(m, cox$prob, cox$rate)), attributes(m))
  expect_identical(attributes(qcox(m / 4, cox$prob, cox$rate)), attributes(m))
  classed <- structure(c(0.5, 2), class = "myclass", units = "h")
  expect_identical(attributes(pcox(classed, cox$prob, cox$rate)), attributes(pexp(classed)))
  expect_identical(dcox(numeric(0), cox$prob, cox$rate), numeric(0))
  expect_identical(qcox(numeric(0), cox$prob, cox$rate), numeric(0))
  # Integers and logicals are numbers.
  expect_identical(pcox(1:2, cox$prob, cox$rate), pcox(c(1, 2), cox$prob, cox$rate))
  expect_identical(dcox(c(TRUE, NA), cox$prob, cox$rate), c(dcox(1, cox$prob, cox$rate), NA))
})

test_that("large vectors give the same values as small ones", {
  # Above 10^4 points the call goes through the console capture.
  cox <- coxians$gaps
  x <- seq(0, 20, length.out = 20001)
  x[c(7, 70)] <- c(NA, -1)
  d <- dcox(x, cox$prob, cox$rate)
  expect_identical(d[1:100], dcox(x[1:100], cox$prob, cox$rate))
  expect_identical(d[20001], dcox(20, cox$prob, cox$rate))
  expect_identical(pcox(x, cox$prob, cox$rate)[c(7, 70)], c(NA, 0))
})

test_that("one distribution at a time: the remembered parameter set is not reused for another", {
  expect_equal(dcox(1, 1, 2), dexp(1, 2), tolerance = 1e-15)
  expect_equal(dcox(1, 1, 3), dexp(1, 3), tolerance = 1e-15)
  # The closed method remembers the last parameter set that passed its
  # checks: each call in turn must get the routine's values for its own set,
  # whichever came before (two sets in a row differ in one argument).
  sets <- list(list(c(0.5, 0.5), c(1, 2)), list(c(0.4, 0.6), c(1, 2)), list(c(0.4, 0.6), c(2, 1)),
               list(c(0.5, 0.5), c(1, 2)), list(c(0.5, 0.5), c(1L, 2L)), list(1, 2))
  for (set in sets) {
    P <- param_vector(1, c(0.5, 1), set[[1]], set[[2]], visit = order(set[[2]]))
    expect_identical(dcox(c(0.5, 1), set[[1]], set[[2]], method = "closed"), routine(P))
    P[1] <- 2
    expect_identical(pcox(c(0.5, 1), set[[1]], set[[2]], method = "closed"), routine(P))
  }
  expect_identical(dcox(1, c(0.5, 0.5), c(1, 2)), dcox(1, c(0.5, 0.5), c(1, 2)))
  expect_false(identical(dcox(1, c(0.5, 0.5), c(1, 2)), dcox(1, c(0.4, 0.6), c(1, 2))))
  expect_false(identical(dcox(1, c(0.5, 0.5), c(1, 2)), dcox(1, c(0.5, 0.5), c(2, 1))))
  expect_identical(dcox(1, c(0.5, 0.5), c(1L, 2L)), dcox(1, c(0.5, 0.5), c(1, 2)))
})

test_that("the closed method splits long calls into chunks and gives the routine's values bit for bit", {
  # Chunks of 1e6 %/% pn points: 250000 at four phases, so this call makes
  # three calls of the routine; the routine at once on every point must
  # agree to the last bit (each point is evaluated on its own).
  cox <- coxians$gaps
  pn <- length(cox$rate)
  expect_equal(sorvane:::chunk_points(pn), 1e6 %/% pn)
  set.seed(3)
  x <- runif(2 * sorvane:::chunk_points(pn) + 17, 0, 10)
  visit <- order(cox$rate)
  for (order in 1:2) {
    whole <- routine(param_vector(order, x, cox$prob, cox$rate, visit))
    closed <- if (order == 1) dcox(x, cox$prob, cox$rate, method = "closed")
              else pcox(x, cox$prob, cox$rate, method = "closed")
    expect_identical(closed, whole)
  }
  # Points outside the support in a long vector keep their places.
  y <- c(-1, NA, x, Inf)
  expect_identical(pcox(y, cox$prob, cox$rate, method = "closed"),
                   c(0, NA, routine(param_vector(2, x, cox$prob, cox$rate, visit)), 1))
})
