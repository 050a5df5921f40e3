# A long exact evaluation gives way to an interrupt (SIGINT, what Ctrl-C
# sends) instead of running to its end. The call runs in a child R process,
# which is sent the signal while it is inside the evaluation; the child
# either catches the interrupt condition and says so, or quits (which R may
# do in a non-interactive session). Either way it must end soon, not hang.

# Whether the process is still running. On Linux a zombie (ended, not yet
# reaped by its adoptive parent) still answers signal 0, so its state is read
# from /proc.
process_running <- function(pid) {
  stat <- file.path("/proc", pid, "stat")
  if (dir.exists("/proc/self")) {
    line <- tryCatch(readLines(stat, warn = FALSE), error = function(e) character(0))
    if (!length(line))
      return(FALSE)
    state <- sub("^.*\\) (\\S).*$", "\\1", line[1])
    return(!state %in% c("Z", "X"))
  }
  isTRUE(tools::pskill(pid, 0L))
}

# Polls until cond() is TRUE or timeout seconds have passed; returns cond().
wait_for <- function(cond, timeout, step = 0.05) {
  end <- Sys.time() + timeout
  while (!cond() && Sys.time() < end)
    Sys.sleep(step)
  cond()
}

# Runs setup and then the evaluation, many times over, in a child R process,
# sends it SIGINT a second into the evaluation, and expects it to end within
# 10 s, interrupted.
expect_ends_on_sigint <- function(setup, evaluation) {
  rscript <- file.path(R.home("bin"), "Rscript")
  skip_if_not(file.exists(rscript), "no Rscript")

  dir <- tempfile("interrupt")
  dir.create(dir)
  pid_file <- file.path(dir, "pid")
  outcome_file <- file.path(dir, "outcome")
  log_file <- file.path(dir, "log")
  script <- file.path(dir, "child.R")
  # The child uses the library this session uses. It writes its PID only
  # once the inputs are ready, just before the evaluation, and repeats the
  # evaluation so that the signal cannot fall after a last one has ended.
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(sorvane)",
    setup,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pid_file)),
    "outcome <- tryCatch({",
    sprintf("  for (i in 1:50) %s", evaluation),
    "  'completed'",
    "}, interrupt = function(e) 'interrupted',",
    "   error = function(e) paste('error:', conditionMessage(e)))",
    sprintf("writeLines(outcome, %s)", deparse(outcome_file))
  ), script)

  system2(rscript, c("--vanilla", shQuote(script)), stdout = log_file, stderr = log_file, wait = FALSE)
  started <- wait_for(function() file.exists(pid_file) && length(readLines(pid_file, warn = FALSE)) == 1L, 120)
  log <- function() paste(c(if (file.exists(log_file)) readLines(log_file, warn = FALSE)), collapse = "\n")
  expect_true(started, label = paste("the child started its evaluation; its output:", log()))
  if (!started)
    return()
  pid <- as.integer(readLines(pid_file, warn = FALSE))
  on.exit(if (process_running(pid)) tools::pskill(pid, tools::SIGKILL), add = TRUE)

  # Well inside the evaluation, which takes many seconds.
  Sys.sleep(1)
  expect_true(process_running(pid), label = paste("the child was still evaluating; its output:", log()))
  tools::pskill(pid, tools::SIGINT)
  ended <- wait_for(function() !process_running(pid), 10)
  expect_true(ended, label = "the child ended within 10 s of SIGINT")
  outcome <- if (file.exists(outcome_file)) readLines(outcome_file, warn = FALSE) else "quit"
  # 'quit': R ended on the signal without running more R code.
  expect_true(outcome %in% c("interrupted", "quit"),
              label = paste("the child's outcome", sQuote(outcome), "; its output:", log()))
  unlink(dir, recursive = TRUE)
}

test_that("a long exact evaluation ends promptly on SIGINT", {
  skip_on_cran()
  skip_on_os("windows")
  expect_ends_on_sigint(c("set.seed(1)", "x <- runif(2e6, 0, 50)", "prob <- rep(1 / 300, 300)",
                          "rate <- seq(1, 3, length.out = 300)"),
                        "d <- dcox(x, prob, rate)")
})

test_that("a long evaluation by the closed method ends promptly on SIGINT", {
  # One call of the routine on all these points takes over 10 s; in chunks
  # R sees the interrupt between two of them.
  skip_on_cran()
  skip_on_os("windows")
  expect_ends_on_sigint(c("set.seed(1)", "x <- runif(3e6, 0, 5)", "prob <- rep(1 / 32, 32)",
                          "rate <- 1.5^(1:32)"),
                        "d <- dcox(x, prob, rate, method = 'closed')")
})

test_that("a long call over matrix rows ends promptly on SIGINT", {
  # Each of the 20,000 rows has 50 points, too few for the engine to poll
  # within its own call: the interrupt is taken between rows. The one call
  # takes some seconds more than the child is given to end.
  skip_on_cran()
  skip_on_os("windows")
  expect_ends_on_sigint(c("set.seed(1)", "n <- 2e4", "pn <- 32",
                          "rate <- matrix(rep(1.1 * 1.25^(0:(pn - 1)), each = n) * runif(n, 0.5, 2), n)",
                          "prob <- matrix(1 / pn, n, pn)", "x <- matrix(runif(n * 50, 0, 20), n)"),
                        "p <- pcox(x, prob, rate)")
})

test_that("a long quantile search ends promptly on SIGINT", {
  # The search polls between its rounds over long chains.
  skip_on_cran()
  skip_on_os("windows")
  expect_ends_on_sigint(c("set.seed(1)", "p <- runif(2e4)", "prob <- rep(1 / 300, 300)",
                          "rate <- seq(1, 3, length.out = 300)"),
                        "q <- qcox(p, prob, rate)")
})

test_that("a long quantile call over matrix rows ends promptly on SIGINT", {
  # 10^5 rows of one probability each: no row's search is long enough to
  # poll on its own, and the one call runs some seconds longer than the
  # child is given to end: the interrupt is taken between rows.
  skip_on_cran()
  skip_on_os("windows")
  expect_ends_on_sigint(c("set.seed(1)", "n <- 1e5", "pn <- 32",
                          "rate <- matrix(rep(1.1 * 1.25^(0:(pn - 1)), each = n) * runif(n, 0.5, 2), n)",
                          "prob <- matrix(1 / pn, n, pn)", "p <- runif(n)"),
                        "q <- qcox(p, prob, rate)")
})
