# The fitter's thread count: the control, the option, OpenMP's environment,
# the limit under R CMD check, and one thread in a forked child.

# Runs code with the environment variables set as given ("" unsets one) and
# the option sorvane.threads set to option, and restores both.
with_thread_settings <- function(env, option, code) {
  names <- c("OMP_NUM_THREADS", "OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_")
  saved <- Sys.getenv(names, unset = NA)
  old <- options(sorvane.threads = option)
  on.exit({
    options(old)
    for (n in names)
      if (is.na(saved[[n]])) Sys.unsetenv(n) else do.call(Sys.setenv, as.list(saved[n]))
  })
  for (n in names) {
    value <- if (n %in% names(env)) env[[n]] else ""
    if (nzchar(value)) do.call(Sys.setenv, stats::setNames(list(value), n)) else Sys.unsetenv(n)
  }
  force(code)
}

test_that("the thread count follows the control, the option and OpenMP's environment, in that order", {
  procs <- .Call(sorvane:::sorvane_fit_threads)
  cases <- list(
    list(control = NULL, option = NULL, env = c(), want = 1L),
    list(control = NULL, option = 3, env = c(), want = 3L),
    list(control = 2, option = 3, env = c(OMP_NUM_THREADS = "4"), want = 2L),
    list(control = NULL, option = NULL, env = c(OMP_NUM_THREADS = "3"), want = 3L),
    list(control = NULL, option = NULL, env = c(OMP_NUM_THREADS = "3,2"), want = 3L),
    list(control = NULL, option = NULL, env = c(OMP_NUM_THREADS = "many"), want = 1L),
    list(control = NULL, option = 4, env = c(OMP_NUM_THREADS = "3"), want = 4L),
    list(control = NULL, option = 4, env = c(OMP_THREAD_LIMIT = "3"), want = 3L),
    list(control = 4, option = NULL, env = c(OMP_NUM_THREADS = "4", OMP_THREAD_LIMIT = "2"), want = 2L),
    list(control = 4, option = NULL, env = c(`_R_CHECK_LIMIT_CORES_` = "TRUE"), want = 2L),
    list(control = 4, option = NULL, env = c(`_R_CHECK_LIMIT_CORES_` = "false"), want = 4L),
    list(control = 1e12, option = NULL, env = c(), want = procs)
  )
  for (cs in cases) {
    got <- with_thread_settings(cs$env, cs$option, sorvane:::fit_threads(cs$control, NULL))
    expect_identical(got, min(cs$want, procs),
                     info = paste(deparse(cs[c("control", "option", "env")]), collapse = ""))
  }
  expect_error(with_thread_settings(c(), 0, sorvane:::fit_threads(NULL, NULL)),
               "must be a positive number")
})

test_that("a forked child fits on one thread, after a threaded fit in the parent", {
  skip_on_os("windows")
  expect_identical(parallel::mccollect(parallel::mcparallel(
    with_thread_settings(c(), 4, sorvane:::fit_threads(NULL, NULL))))[[1L]], 1L)
  # OpenMP's threads do not survive fork: a parallel region in the child
  # waited for ever. The case runs in a child R with a timeout, so that a
  # hang fails the test instead of stopping the suite.
  code <- paste(
    "library(sorvane); options(sorvane.threads = 2); set.seed(1); x <- rexp(2000)",
    "parent <- fitcox(x, 2)$loglik",
    "kids <- unlist(parallel::mclapply(1:2, function(i) fitcox(x, 2)$loglik, mc.cores = 2))",
    "cat(isTRUE(all.equal(kids, rep(parent, 2), tolerance = 1e-10)), '\\n')",
    sep = "; ")
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2(rscript, c("--vanilla", "-e", shQuote(code)), stdout = TRUE, stderr = TRUE,
                                  env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
                                  timeout = 60))
  status <- attr(out, "status")
  expect_true(is.null(status) || status == 0, info = paste(out, collapse = "\n"))
  expect_identical(trimws(out[length(out)]), "TRUE")
})
