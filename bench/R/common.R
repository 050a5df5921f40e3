# common.R: what the R sections of the benchmark share: the Coxians that are
# timed, the routine's parameter vector, the separated rates and weights for
# the floor, and the interleaved timer.

# The scripts run from the repository root (make bench); BENCH_DIR says
# otherwise.
bench_dir <- Sys.getenv("BENCH_DIR", "bench")

# Quick mode (BENCH_QUICK=1) shortens every batch and round, for trying the
# scripts out; its figures are not worth reporting.
quick <- nzchar(Sys.getenv("BENCH_QUICK"))
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", if (quick) "3" else "9"))
batch_seconds <- as.numeric(Sys.getenv("BENCH_BATCH", if (quick) "0.005" else "0.04"))

results_dir <- function() {
  d <- Sys.getenv("BENCH_RESULTS", file.path(bench_dir, "results"))
  dir.create(d, showWarnings = FALSE, recursive = TRUE)
  d
}

# The Rcpp reference points (floor loops, scope-only function, clock), built
# once into a cache directory of the benchmark build.
load_floor <- function() {
  cache <- Sys.getenv("BENCH_RCPP_CACHE", file.path(tempdir(), "rcpp"))
  Rcpp::sourceCpp(file.path(bench_dir, "R", "floor.cpp"), cacheDir = cache, env = globalenv())
}

# The Coxians that are timed: rates 1.25^(k-1), stopping probabilities all
# 1/pn. Distinct rates 25% apart keep the precision bound at 3.5 to 6.5
# digits for pn up to 32, so the routine evaluates in double.
coxian <- function(pn) {
  list(pn = pn, rate = 1.25^(seq_len(pn) - 1), prob = rep(1 / pn, pn))
}

# Points of the evaluation: uniform on (0, 5), the same for a given xn.
points <- function(xn) {
  set.seed(20261222 + xn)
  runif(xn, 0, 5)
}

param_vector <- function(order, x, cx) {
  c(order, length(x), cx$pn, 1, 0, 0, x, cx$prob, cx$rate, seq_len(cx$pn))
}

# The routine, called through its resolved symbol as a compiled R function
# would; the lookup by name is timed separately in the fixed-cost table.
routine_symbol <- function() getNativeSymbolInfo("sorvane_sorvane", "sorvane")$address

# The rate separation, in double precision: the routine works in extended
# precision, so these rates agree with its own to rounding, which is all the
# floor needs (it must do the same work, not give the same digits).
separate <- function(a, tol = 0.001) {
  pass <- function(s) {
    b <- a
    for (k in seq_along(a)[-1]) {
      g <- min(a[k], 1) / ((a[k] - a[k - 1]) + 1)
      b[k] <- ((a[k] + s * g) - a[k - 1]) + b[k - 1]
    }
    b
  }
  if (length(a) < 2) return(a)
  b <- pass(1)
  d <- abs(b - a)
  s_abs <- sum(d); s_rel <- sum(d / a)
  pass(if (isTRUE(s_abs > s_rel)) tol / (1.5 * s_abs) else tol / (0.5 * s_rel))
}

# Mixture weights of the sum-of-exponentials form for distinct rates b:
# w_j = sum_{k >= j} p_k prod_{m <= k, m != j} b_m / (b_m - b_j), by rows of
# the coefficient table, each row from the one before.
mixture_weights <- function(p, b) {
  n <- length(b)
  w <- numeric(n)
  row <- numeric(0)
  for (k in seq_len(n)) {
    diag_k <- if (k > 1) prod(b[1:(k - 1)] / (b[1:(k - 1)] - b[k])) else 1
    row <- c(if (k > 1) row * b[k] / (b[k] - b[1:(k - 1)]), diag_k)
    w[1:k] <- w[1:k] + p[k] * row
  }
  w
}

# Times each zero-argument function of fs, interleaved: every round runs one
# batch of each, in an order that rotates from round to round, so that drift
# of the shared machine falls on all of them alike. The batch size of each is
# set once so that a batch lasts about batch_seconds. Returns a matrix of
# seconds per call, one row per round, one column per function.
time_interleaved <- function(fs, rounds_n = rounds, target = batch_seconds) {
  per_call <- vapply(fs, function(f) {
    f()  # warm: first-call costs (page faults, lazy symbol binding)
    k <- 1L
    repeat {
      t0 <- clock_ns(); for (i in seq_len(k)) f(); dt <- (clock_ns() - t0) * 1e-9
      if (dt >= target / 4 || k >= 2^24) break
      k <- k * 4L
    }
    dt / k
  }, 1)
  sizes <- pmax(1L, as.integer(ceiling(target / per_call)))
  # Calls of a quarter second or more get fewer rounds: their batches are
  # one call each, and nine rounds of them would take minutes.
  if (max(per_call) >= 0.25)
    rounds_n <- min(rounds_n, 5L)
  out <- matrix(NA_real_, rounds_n, length(fs), dimnames = list(NULL, names(fs)))
  for (r in seq_len(rounds_n)) {
    ord <- ((seq_along(fs) + r - 2L) %% length(fs)) + 1L
    for (j in ord) {
      f <- fs[[j]]; k <- sizes[[j]]
      t0 <- clock_ns(); for (i in seq_len(k)) f(); dt <- clock_ns() - t0
      out[r, j] <- dt * 1e-9 / k
    }
  }
  out
}

# Median seconds per call of each column, and the ratio of column a to
# column b as the median of the per-round ratios (side by side in time),
# with the spread of those ratios (half the interquartile range, relative).
summarise_pair <- function(m, a, b) {
  r <- m[, a] / m[, b]
  q <- stats::quantile(r, c(0.25, 0.75), names = FALSE)
  c(ratio = stats::median(r), spread = (q[2] - q[1]) / 2 / stats::median(r))
}

machine_line <- function() {
  cpu <- tryCatch({
    l <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]
    trimws(sub("^[^:]*:", "", l))
  }, error = function(e) "unknown")
  pinned <- trimws(system("nproc", intern = TRUE))
  sprintf("%s; nproc %s (this run on %s); R %s; %s", format(Sys.time(), "%Y-%m-%d %H:%M %Z"),
          trimws(system("nproc --all", intern = TRUE)),
          if (pinned == "1") paste("core", Sys.getenv("BENCH_CORE", "?")) else paste(pinned, "cores"),
          getRversion(), cpu)
}

fmt_time <- function(s) {
  ifelse(s < 1e-6, sprintf("%.0f ns", s * 1e9),
  ifelse(s < 1e-3, sprintf("%.2f us", s * 1e6),
  ifelse(s < 1, sprintf("%.2f ms", s * 1e3), sprintf("%.2f s", s))))
}

print_table <- function(df, title) {
  cat("\n", title, "\n", sep = "")
  op <- options(width = 250)
  on.exit(options(op))
  print(df, row.names = FALSE, right = TRUE)
}

# Google Benchmark's CSV output (--benchmark_out_format=csv): one row per
# repetition, aggregates dropped, with the name split into the benchmark and
# its arguments and the times in seconds.
read_gbench <- function(path) {
  lines <- readLines(path)
  start <- grep("^name,", lines)[1]
  d <- utils::read.csv(text = lines[start:length(lines)], stringsAsFactors = FALSE)
  d <- d[!grepl("_(mean|median|stddev|cv)$", d$name), ]
  unit <- c(ns = 1e-9, us = 1e-6, ms = 1e-3, s = 1)[d$time_unit]
  parts <- strsplit(d$name, "/", fixed = TRUE)
  data.frame(bench = vapply(parts, `[`, "", 1),
             args = vapply(parts, function(p) paste(p[-1], collapse = "/"), ""),
             cpu_s = d$cpu_time * unit, real_s = d$real_time * unit,
             iterations = d$iterations, stringsAsFactors = FALSE)
}

# Median of a over median of b, with the spread of the ratio over every pair
# of repetitions (half the interquartile range, relative).
ratio_of_reps <- function(a, b) {
  r <- as.vector(outer(a, b, "/"))
  q <- stats::quantile(r, c(0.25, 0.75), names = FALSE)
  m <- stats::median(a) / stats::median(b)
  c(ratio = m, spread = (q[2] - q[1]) / 2 / m)
}

# The fitting sections' (7, 8) log-likelihood of a Coxian for times x with
# censoring cens, by the exact method.
coxian_loglik <- function(prob, rate, x, cens) {
  sum(dcox(x[!cens], prob, rate, log = TRUE)) +
    sum(pcox(x[cens], prob, rate, lower.tail = FALSE, log.p = TRUE))
}

# matrixdist's Coxian: starts in phase 1, S upper bidiagonal.
bidiagonal_coxian <- function(alpha, S) {
  n <- nrow(S)
  stopifnot(alpha[1] > 1 - 1e-12)
  rate <- -diag(S)
  go_on <- if (n > 1) c(S[cbind(1:(n - 1), 2:n)] / rate[-n], 0) else 0
  go_on <- pmin(pmax(go_on, 0), 1)
  reach <- cumprod(c(1, go_on[-n]))
  prob <- reach * (1 - go_on)
  list(prob = prob / sum(prob), rate = rate)
}

# The fitting sections' (8, 9) way to run one fit: f() runs in a forked
# child (no tool can be interrupted inside its compiled loops). Returns
# list(value, seconds) with the time taken inside the child, or
# list(timed_out = TRUE) when it is not done after cap seconds (the child is
# then killed), or list(error = message).
capped <- function(f, cap) {
  job <- parallel::mcparallel({
    t0 <- proc.time()[["elapsed"]]
    v <- f()
    list(value = v, seconds = proc.time()[["elapsed"]] - t0)
  }, silent = TRUE)
  collect <- function(...) suppressWarnings(parallel::mccollect(job, ...))
  t0 <- proc.time()[["elapsed"]]
  res <- collect(wait = FALSE, timeout = cap)
  # mccollect can return before the cap with nothing collected; wait out the
  # rest of it.
  while (is.null(res) && (waited <- proc.time()[["elapsed"]] - t0) < cap - 0.05)
    res <- collect(wait = FALSE, timeout = cap - waited)
  if (is.null(res)) {
    tools::pskill(job$pid, tools::SIGKILL)
    collect(wait = TRUE)
    return(list(timed_out = TRUE, seconds = cap))
  }
  r <- res[[1]]
  # A child that ended without sending a result crashed.
  if (is.null(r))
    return(list(error = "crashed"))
  if (inherits(r, "try-error"))
    return(list(error = trimws(as.character(r))))
  r
}

# The peers' private library (BENCH_PEERS_LIB, which run.sh fills from
# CRAN) after the package's own, one thread for the peers built with
# OpenMP (matrixdist), and the package loaded.
use_peers <- function() {
  peers_lib <- Sys.getenv("BENCH_PEERS_LIB", "")
  if (nzchar(peers_lib) && dir.exists(peers_lib))
    .libPaths(c(.libPaths()[1], peers_lib, .libPaths()[-1]))
  Sys.setenv(OMP_NUM_THREADS = "1")
  suppressPackageStartupMessages(library(sorvane))
}

# Whether a peer can be loaded.
have <- function(p) suppressWarnings(requireNamespace(p, quietly = TRUE))
