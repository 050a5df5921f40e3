# The high-precision probe that every call runs on the first x value plus one.
# Single-phase cases (rate 2, stopping probability 1) have a bound of about
# 3.3, so they evaluate whatever the precision latch holds.

one_phase <- function(x) c(1, length(x), 1, 0, 0, 0, x, 1, 2, 1)

negative_message <- function(i) {
  paste0("Error: Input i of function `void int2d(int i, struct dloat *v)' ",
         "must be not less than 0, Now, i= ", i)
}

test_that("a first x value of -2 or less fails with the integer conversion's message", {
  cases <- list(
    list(-2, negative_message(-1)),
    list(c(-7.5, 1), negative_message(-6)),
    list(-3e9, negative_message(-2147483648)),
    list(-Inf, negative_message(-2147483648))
  )
  for (case in cases) {
    out <- capture.output(
      err <- tryCatch(routine(one_phase(case[[1]])), error = function(e) conditionMessage(e)))
    expect_identical(err, "c++ exception (unknown reason)")
    expect_identical(out, case[[2]])
  }
  expect_error(expect_output(routine(c(1, 1, 1, 0, 0, 0, -2, 1, 2, 1)), "i= -1"),
               "c++ exception (unknown reason)", fixed = TRUE)
})

test_that("other first x values pass the probe and the results come back", {
  for (x in list(-1.5, -1, 710, NaN, 1e300, Inf, c(0.5, -5))) {
    expect_silent(res <- routine(one_phase(x)))
    expect_length(res, length(x))
  }
  expect_identical(routine(one_phase(0.5)), 2 * exp(-1))
  expect_identical(routine(one_phase(c(0.5, -5)))[1], 2 * exp(-1))
  # No x values: the probe has no argument and is skipped.
  expect_identical(routine(one_phase(numeric(0))), numeric(0))
})

test_that("a failed probe leaves the library fit for the next call", {
  capture.output(try(routine(one_phase(-2)), silent = TRUE))
  expect_closed_values(routine(c(1, 2, 1, 1, 0, 0, 0.5, 1.5, 1, 2, 1)),
                       c(0.7357588823428847, 0.09957413673572789))
})
