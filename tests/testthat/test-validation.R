# Argument checks: errors that name the argument, and stats' NaN-with-warning
# for values of the first argument outside its domain.

test_that("bad parameters and flags stop with a message naming the argument", {
  cases <- list(
    list(quote(dcox(1, "a", 1)), "'prob' must be numeric"),
    list(quote(pcox(1, 1, "1")), "'rate' must be numeric"),
    list(quote(qcox(0.5, TRUE, 1)), "'prob' must be numeric"),
    list(quote(dcox(1, c(0.5, 0.5), 1)), "'prob' and 'rate' must have the same length, not 2 and 1"),
    list(quote(rcox(1, numeric(0), numeric(0))), "'prob' and 'rate' must have at least one phase"),
    list(quote(dcox(1, numeric(0), numeric(0))), "'prob' and 'rate' must have at least one phase"),
    list(quote(mcox(1, c(0.5, NA), c(1, 2))), "'prob' must be finite (no NA, NaN or Inf)"),
    list(quote(dcox(1, 1, NaN)), "'rate' must be finite (no NA, NaN or Inf)"),
    list(quote(dcox(1, 1, Inf)), "'rate' must be finite (no NA, NaN or Inf)"),
    list(quote(pcox(1, c(0.5, 0.5), c(1, 0))), "'rate' must be positive"),
    list(quote(qcox(0.5, c(0.5, 0.5), c(1, -2))), "'rate' must be positive"),
    list(quote(dcox(1, c(1.5, -0.5), c(1, 2))), "'prob' must lie in [0, 1]"),
    list(quote(pcox(1, c(0.3, 0.3), c(1, 2))), "'prob' must sum to 1, not 0.6"),
    list(quote(rcox(1, c(0.5, 0.5 + 1e-6), c(1, 2))), "'prob' must sum to 1, not 1.000001"),
    list(quote(dcox("1", 1, 2)), "'x' must be numeric"),
    list(quote(pcox(list(1), 1, 2)), "'q' must be numeric"),
    list(quote(qcox("0.5", 1, 2)), "'p' must be numeric"),
    list(quote(mcox("1", 1, 2)), "'order' must be numeric"),
    list(quote(dcox(1, 1, 2, log = NA)), "'log' must be TRUE or FALSE"),
    list(quote(pcox(1, 1, 2, lower.tail = "yes")), "'lower.tail' must be TRUE or FALSE"),
    list(quote(pcox(1, 1, 2, log.p = c(TRUE, FALSE))), "'log.p' must be TRUE or FALSE"),
    list(quote(qcox(0.5, 1, 2, lower.tail = NULL)), "'lower.tail' must be TRUE or FALSE"),
    list(quote(rcox(-1, 1, 2)), "'n' must be a non-negative number"),
    list(quote(rcox(NA, 1, 2)), "'n' must be a non-negative number"),
    list(quote(rcox("3", 1, 2)), "'n' must be a non-negative number"),
    list(quote(rcox(Inf, 1, 2)), "'n' must be a non-negative number")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[2]])), case[[2]],
                     label = deparse(case[[1]]))
    # Raised in the user's call, as stats does.
    expect_identical(conditionCall(err)[[1]], case[[1]][[1]])
  }
})

test_that("every path draws the sum's tolerance at the same place", {
  # Plain double parameters are checked in the engine's entry, integer ones
  # and qcox's in R: a sum just inside the tolerance passes both, one just
  # outside fails both, with the same message.
  for (excess in c(1.4e-8, -1.4e-8, 1.6e-8, -1.6e-8)) {
    prob <- c(0.5, 0.5 + excess)
    outcome <- function(expr) tryCatch({ force(expr); "ok" }, error = conditionMessage)
    outcomes <- c(native = outcome(dcox(1, prob, c(1, 2))),
                  in_r = outcome(dcox(1, prob, 1:2)),
                  upper = outcome(pcox(1, prob, c(1, 2), lower.tail = FALSE)),
                  quantile = outcome(qcox(0.5, prob, c(1, 2))))
    expected <- if (abs(excess) < 1.5e-8) "ok" else sprintf("'prob' must sum to 1, not %.15g", sum(prob))
    expect_identical(unname(outcomes), rep(expected, 4), label = sprintf("excess %g", excess))
  }
})

test_that("probabilities that miss 1 by rounding are accepted", {
  expect_silent(pcox(1, rep(1 / 3, 3), 1:3))
  expect_silent(pcox(1, c(0.1, 0.2, 0.7), 1:3))
})

test_that("domain errors of the first argument give NaN and a warning, as stats does", {
  cases <- list(
    list(quote(qcox(c(-0.1, 0.5, 1.1), 1, 2)), c(NaN, qexp(0.5, 2), NaN)),
    list(quote(qcox(c(0.5, -2), 1, 2, lower.tail = FALSE)), c(qexp(0.5, 2), NaN)),
    list(quote(qcox(c(0.1, log(0.5)), 1, 2, log.p = TRUE)), c(NaN, qexp(0.5, 2))),
    list(quote(mcox(c(1, 0, -1, 1.5, Inf), 1, 2)), c(0.5, 1, NaN, NaN, NaN))
  )
  for (case in cases) {
    expect_warning(res <- eval(case[[1]]), "NaNs produced")
    expect_equal(res, case[[2]], tolerance = 1e-10)
  }
  expect_silent(res <- qcox(c(NA, 0.5), 1, 2))
  expect_identical(is.na(res), c(TRUE, FALSE))
  expect_identical(mcox(c(NA, 1), 1, 2), c(NA, 0.5))
})
