# Builds the routine's parameter vector: order, counts, flags, x values,
# stopping probabilities, rates and the visiting order of the phases.
param_vector <- function(order, x, prob, rate, visit = seq_along(rate), flags = c(1, 0, 0)) {
  c(order, length(x), length(rate), flags, x, prob, rate, visit)
}

routine <- function(P) .Call("sorvane_sorvane", P, PACKAGE = "sorvane")

# Runs R code in a fresh R process, where the library is loaded anew, and
# returns what it printed (stdout and stderr).
run_fresh <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  rscript <- file.path(R.home("bin"), "Rscript")
  suppressWarnings(system2(rscript, c("--vanilla", shQuote(script)), stdout = TRUE, stderr = TRUE))
}

# Whether the library computes with the x87 80-bit format: R's build says
# long double is there and 16 bytes wide, and the library measures 64
# significand bits at run time (53 where long double is double, as on arm64
# macOS, in a -mlong-double-64 build and under valgrind, whose x87
# arithmetic is double; 113 on aarch64 Linux). The closed method's last bits
# are fixed only there.
x87 <- isTRUE(capabilities("long.double")) && identical(.Machine$sizeof.longdouble, 16L) &&
  identical(.Call("sorvane_long_double_digits", PACKAGE = "sorvane"), 64L)

# The closed method's values: bit for bit on the x87 format; elsewhere the
# closed form's sums run in another precision and may differ in their last
# bits: by at most tolerance relative to the largest of the values (a few
# units of double rounding of the sum's terms).
expect_closed_values <- function(actual, expected, tolerance = 8 * .Machine$double.eps) {
  if (x87)
    return(expect_identical(actual, expected))
  expect_identical(length(actual), length(expected))
  expect_lte(max(abs(actual - expected), 0), tolerance * max(abs(expected), 0))
}
