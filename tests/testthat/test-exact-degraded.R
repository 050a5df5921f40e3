# Points where no method of the exact engine meets its bound (about 1e-13
# relative) are said: a warning names how many, and the values are those of
# the engine as it is (the same bits with or without the warning). Where
# every method meets it, nothing is said.

test_that("points whose value may miss the engine's bound are counted in a warning", {
  # 200 phases of rates 1.1 * 1.25^(k - 1), in the lower tail and the body:
  # the grouped sums cancel, the positive series does not reach, and the
  # stepped method would cost seconds a point
  prob <- c(rep(0, 199), 1)
  rate <- 1.1 * 1.25^(0:199)
  x <- c(1e-4, 1e-3, 1e-2, 5)
  w <- NULL
  d <- withCallingHandlers(dcox(x, prob, rate),
                           warning = function(c) { w <<- conditionMessage(c); invokeRestart("muffleWarning") })
  expect_match(w, "^[0-9]+ of 4 points may be less accurate than 1e-13 relative")
  n <- as.integer(sub(" .*", "", w))
  expect_gte(n, 1L)
  expect_lte(n, 4L)
  # the values and their attributes are those of the call without the warning
  expect_identical(suppressWarnings(dcox(x, prob, rate)), d)
  expect_null(attr(d, "degraded"))
  m <- matrix(x, 2)
  expect_identical(dim(suppressWarnings(dcox(m, prob, rate))), c(2L, 2L))
  expect_warning(pcox(x, prob, rate), "points may be less accurate")
  # over the rows of a matrix, the count summed over the rows, beside a
  # row where every method meets the bound
  P <- rbind(prob, c(0.5, 0.5, rep(0, 198)))
  R <- rbind(rate, c(1, 2, rep(1, 198)))
  xr <- c(x, x)
  w <- NULL
  v <- withCallingHandlers(dcox(xr, P[c(1, 1, 1, 1, 2, 2, 2, 2), ], R[c(1, 1, 1, 1, 2, 2, 2, 2), ]),
                           warning = function(c) { w <<- conditionMessage(c); invokeRestart("muffleWarning") })
  expect_identical(w, sub("of 4 points", "of 8 points", paste0(n, " of 4 points may be less accurate than 1e-13 relative: no method of the exact engine met its bound there")))
  expect_identical(v[1:4], d)
  expect_null(attr(v, "degraded"))
})

test_that("nothing is said where every method meets the bound", {
  cases <- list(list(c(0.2, 0.3, 0.5), c(1, 2, 3)),
                list(c(rep(0, 49), 1), rep(2, 50)),
                list(c(0.5, 0.5), c(1, 1 + 1e-12)))
  x <- c(1e-8, 0.01, 1, 10, 100, 1e4)
  for (cs in cases)
    for (f in list(dcox, pcox, hcox, Hcox))
      expect_silent(f(x, cs[[1]], cs[[2]]))
})

test_that("where F's sums cancel after f and S were stepped, F is stepped too, not 1 - S", {
  skip_if_not_installed("Rmpfr")
  # 128 phases of rates 1.1 * 1.25^(k - 1), the lower tail: 1 - S gave F
  # of 6e-10 or 0 where F is 1e-68 to 1e-27. The stepped chain's F is
  # within its own bound (about 2^-53 times its steps, some 1e-9); the
  # points are still said to miss 1e-13.
  pn <- 128
  rate <- 1.1 * 1.25^(0:(pn - 1))
  prob <- c(rep(0, pn - 1), 1)
  x <- sum(1 / rate) * 10^c(-3, -2, -1.4)
  R <- Rmpfr::mpfr(1.1, 4000) * Rmpfr::mpfr(1.25, 4000)^(0:(pn - 1))
  # S(x) = sum_i prod_(j != i) r_j / (r_j - r_i) e^(-r_i x), at 4000 bits
  coef <- do.call(c, lapply(seq_len(pn), function(i) prod(R[-i] / (R[-i] - R[i]))))
  F_ref <- vapply(x, function(xx)
    Rmpfr::asNumeric(1 - sum(coef * exp(-R * Rmpfr::mpfr(xx, 4000)))), 0)
  expect_warning(F <- pcox(x, prob, rate), "points may be less accurate")
  # Where long double is double (the noLD build), F at one of these points
  # still keeps no digit: said, as above, but not mended there.
  skip_if_not(x87, "long double has no 64-bit significand here")
  expect_lt(max(abs(F / F_ref - 1)), 1e-7)
})

test_that("where a value kept no digit, the phases far beyond x are left at once", {
  skip_if_not_installed("Rmpfr")
  # 200 phases of rates 1.1 * 1.25^(k - 1): the fastest pass 10^19, beyond
  # every method's reach, and f came back 0 and F 1 at a thousandth and a
  # hundredth of the mean. Leaving the phases whose rates times x pass 2^30
  # times the nodes that carry weight changes the values by about 1e-9 at
  # most; the shorter chain is then stepped (its own bound about 1e-7).
  pn <- 200
  rate <- 1.1 * 1.25^(0:(pn - 1))
  prob <- c(rep(0, pn - 1), 1)
  x <- sum(1 / rate) * c(1e-3, 1e-2)
  R <- Rmpfr::mpfr(1.1, 6000) * Rmpfr::mpfr(1.25, 6000)^(0:(pn - 1))
  coef <- do.call(c, lapply(seq_len(pn), function(i) prod(R[-i] / (R[-i] - R[i]))))
  ref <- vapply(x, function(xx) {
    e <- exp(-R * Rmpfr::mpfr(xx, 6000))
    c(Rmpfr::asNumeric(sum(coef * R * e)), Rmpfr::asNumeric(1 - sum(coef * e)))
  }, numeric(2))
  expect_warning(f <- dcox(x, prob, rate), "points may be less accurate")
  expect_warning(F <- pcox(x, prob, rate), "points may be less accurate")
  expect_lt(max(abs(f / ref[1, ] - 1)), 1e-6)
  expect_lt(max(abs(F / ref[2, ] - 1)), 1e-6)
})
