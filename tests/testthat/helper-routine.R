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
