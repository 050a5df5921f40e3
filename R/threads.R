# threads.R: how many threads the fitter's native log-likelihood runs on.

# The process id when the package was loaded: a call from another process
# runs in a child forked from the one that loaded it (parallel::mclapply,
# makeForkCluster), where OpenMP's pool of threads, made by the parent, did
# not come along: a parallel region there waits for ever on threads that do
# not exist.
load_state <- new.env(parent = emptyenv())
load_state$pid <- NA_integer_

.onLoad <- function(libname, pkgname) {
  load_state$pid <- Sys.getpid()
}

in_forked_child <- function()
  !is.na(load_state$pid) && Sys.getpid() != load_state$pid

# A positive whole number from an environment variable as OpenMP reads it
# (the first of a comma-separated list), NA where it is unset or not one.
env_threads <- function(name) {
  value <- trimws(strsplit(Sys.getenv(name, ""), ",", fixed = TRUE)[[1L]][1L])
  if (is.na(value) || !grepl("^[0-9]+$", value))
    return(NA_integer_)
  n <- suppressWarnings(as.integer(value))
  if (is.na(n) || n < 1L) NA_integer_ else n
}

# Threads for the log-likelihood: control$threads, else the option
# sorvane.threads, else OMP_NUM_THREADS, else 1; at most the processors
# OpenMP sees and OMP_THREAD_LIMIT, at most 2 while the package is checked
# (R CMD check sets _R_CHECK_LIMIT_CORES_), and 1 in a forked child.
fit_threads <- function(threads, call) {
  if (is.null(threads))
    threads <- getOption("sorvane.threads")
  if (is.null(threads)) {
    threads <- env_threads("OMP_NUM_THREADS")
    if (is.na(threads))
      threads <- 1L
  }
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 1)
    fail("the number of threads (control$threads or option sorvane.threads) must be a positive number", call)
  threads <- min(as.integer(min(threads, .Machine$integer.max)), .Call(sorvane_fit_threads))
  limit <- env_threads("OMP_THREAD_LIMIT")
  if (!is.na(limit))
    threads <- min(threads, limit)
  check <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(check) && !identical(toupper(check), "FALSE"))
    threads <- min(threads, 2L)
  if (in_forked_child())
    threads <- 1L
  threads
}
