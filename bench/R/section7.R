# section7.R: fitcox beside matrixdist (EM on ph(structure = "coxian")) and
# mapfit (EM on the canonical form, phfit.point(cf1(k), x)), all on one core
# in one run:
#   fits     time per fit and the log-likelihood reached, on data simulated
#            from a Coxian of 8 phases (n 10^3 and 10^4, complete and about
#            30 % censored) and on survival::veteran, for 2 and 4 phases
#   threads  the native log-likelihood with its gradient at n = 10^6 on 1
#            to 8 threads, and one fit at n = 10^5 on 1 and 2 threads
# Every log-likelihood is evaluated here in the same way, by the exact
# method of dcox/pcox from each fit's parameters (the peers' phase-type
# parameters converted to a Coxian), so the figures compare like with like.
# mapfit's phfit.point takes no censoring: it is left out on censored data.
# The peers come from BENCH_PEERS_LIB (run.sh fills it from CRAN); a peer
# that is not there is left out and said so.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
use_peers()
peers <- c(matrixdist = have("matrixdist"), mapfit = have("mapfit"))
for (p in names(peers)[!peers])
  cat(sprintf("Section 7: %s is not installed: left out\n", p))
em_steps <- as.integer(Sys.getenv("BENCH_EM_STEPS", "200"))

# The median time of reps calls of f.
timed <- function(f, reps = 1L) {
  times <- vapply(seq_len(reps), function(i) {
    t0 <- proc.time()[["elapsed"]]
    f()
    proc.time()[["elapsed"]] - t0
  }, 0)
  stats::median(times)
}

fit_ours <- function(x, cens, pn) {
  t0 <- proc.time()[["elapsed"]]
  f <- suppressWarnings(fitcox(x, pn, censored = cens))
  list(seconds = proc.time()[["elapsed"]] - t0,
       loglik = coxian_loglik(f$prob, f$rate, x, cens), converged = f$converged)
}

fit_matrixdist <- function(x, cens, pn) {
  t0 <- proc.time()[["elapsed"]]
  invisible(utils::capture.output(
    m <- matrixdist::fit(matrixdist::ph(structure = "coxian", dimension = pn),
                         y = x[!cens], rcen = x[cens], stepsEM = em_steps, every = 10^6)))
  s <- proc.time()[["elapsed"]] - t0
  cx <- bidiagonal_coxian(m@pars$alpha, m@pars$S)
  list(seconds = s, loglik = coxian_loglik(cx$prob, cx$rate, x, cens), converged = NA)
}

fit_mapfit <- function(x, cens, pn) {
  if (any(cens))
    return(NULL)
  t0 <- proc.time()[["elapsed"]]
  invisible(utils::capture.output(m <- mapfit::phfit.point(mapfit::cf1(pn), x)))
  s <- proc.time()[["elapsed"]] - t0
  # CF1: entered in phase i with probability alpha[i], rates increasing,
  # leaving from the last phase: the Coxian with the phases reversed.
  list(seconds = s, loglik = coxian_loglik(rev(m$alpha), rev(m$rate), x, cens), converged = NA)
}

truth <- list(prob = c(0.05, 0.05, 0.1, 0.1, 0.15, 0.15, 0.2, 0.2), rate = 8:1)
cases <- list()
for (n in c(1000, 10000)) for (censored in c(FALSE, TRUE)) {
  set.seed(7000 + n + censored)
  t <- rcox(n, truth$prob, truth$rate)
  cens <- logical(n)
  if (censored) {
    limit <- rexp(n, 0.3 / mean(t))
    cens <- limit < t
    t <- pmin(t, limit)
  }
  cases[[length(cases) + 1L]] <- list(data = sprintf("Coxian(8), n %d%s", n,
                                                     if (censored) sprintf(", %.0f%% censored", 100 * mean(cens)) else ""),
                                      x = t, cens = cens)
}
if (have("survival")) {
  v <- survival::veteran
  cases[[length(cases) + 1L]] <- list(data = "veteran (7% censored)", x = as.double(v$time),
                                      cens = v$status == 0)
}

rows <- list()
for (case in cases) for (pn in c(2L, 4L)) {
  ours <- fit_ours(case$x, case$cens, pn)
  row <- data.frame(data = case$data, pn = pn, fitcox_s = ours$seconds, fitcox_loglik = ours$loglik,
                    matrixdist_s = NA, matrixdist_loglik = NA, mapfit_s = NA, mapfit_loglik = NA)
  if (peers["matrixdist"]) {
    m <- fit_matrixdist(case$x, case$cens, pn)
    row$matrixdist_s <- m$seconds
    row$matrixdist_loglik <- m$loglik
  }
  if (peers["mapfit"] && !is.null(m <- fit_mapfit(case$x, case$cens, pn))) {
    row$mapfit_s <- m$seconds
    row$mapfit_loglik <- m$loglik
  }
  best_peer <- max(row$matrixdist_loglik, row$mapfit_loglik, na.rm = TRUE)
  row$reached <- if (is.finite(best_peer))
    ours$loglik >= best_peer - 1e-6 * abs(best_peer) else NA
  row$speedup_matrixdist <- row$matrixdist_s / row$fitcox_s
  row$speedup_mapfit <- row$mapfit_s / row$fitcox_s
  rows[[length(rows) + 1L]] <- row
  cat(sprintf("%-32s pn %d  fitcox %.3f s %.3f | matrixdist %.3f s %.3f | mapfit %.3f s %.3f\n",
              case$data, pn, row$fitcox_s, row$fitcox_loglik, row$matrixdist_s,
              row$matrixdist_loglik, row$mapfit_s, row$mapfit_loglik))
}
fits <- do.call(rbind, rows)
utils::write.csv(fits, file.path(results_dir(), "section7_fits.csv"), row.names = FALSE)

# Threads: the log-likelihood with its gradient at n = 10^6, then a fit at
# n = 10^5.
set.seed(77)
big <- rcox(1e6, truth$prob, truth$rate)
d <- sorvane:::fit_data(big, NULL, NULL, NULL)
cores <- .Call("sorvane_fit_threads", PACKAGE = "sorvane")
thread_rows <- list()
for (threads in c(1L, 2L, 4L, 8L)) {
  if (threads > cores)
    next
  d$threads <- threads
  s <- timed(function() sorvane:::fit_loglik(d, rep(0.25, 4), c(4, 3, 2, 1), TRUE), reps = 3L)
  thread_rows[[length(thread_rows) + 1L]] <- data.frame(what = "log-likelihood and gradient, n 10^6, pn 4",
                                                        threads = threads, seconds = s)
}
mid <- big[1:1e5]
for (threads in c(1L, 2L)) {
  t0 <- proc.time()[["elapsed"]]
  f <- suppressWarnings(fitcox(mid, 4, control = list(threads = threads)))
  thread_rows[[length(thread_rows) + 1L]] <- data.frame(what = "fitcox, n 10^5, pn 4", threads = threads,
                                                        seconds = proc.time()[["elapsed"]] - t0)
}
threads <- do.call(rbind, thread_rows)
threads$speedup <- ave(threads$seconds, threads$what, FUN = function(s) s[1] / s)
utils::write.csv(threads, file.path(results_dir(), "section7_threads.csv"), row.names = FALSE)

cat(sprintf("\nSection 7: fitting (matrixdist with %d EM steps; mapfit with its defaults)\n\n", em_steps))
show <- fits
for (col in grep("_s$", names(show))) show[[col]] <- sprintf("%.3f", show[[col]])
for (col in grep("loglik$", names(show))) show[[col]] <- sprintf("%.3f", show[[col]])
for (col in grep("^speedup", names(show))) show[[col]] <- sprintf("%.1f", show[[col]])
print(show, row.names = FALSE)
cat("\nThreads (the machine's other work shares the cores):\n\n")
print(threads, row.names = FALSE, digits = 3)
