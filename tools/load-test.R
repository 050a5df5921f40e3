# One R process calls the routine a million times (CALLS to change it) with
# a rotating mix of valid and invalid parameter vectors (densities and
# distribution functions of one to eight phases, wrong orders, bounds above
# the limit, the probe's failure, malformed layouts, wrong types) and reports
# its resident size at the start, after a warm-up, every tenth of the way and
# at the end, with the counts of results and errors. R's own heap grows in a
# step or two until its collector settles (R sizes it by its own triggers),
# so the test judges the second half of the run: a leak of b bytes a call
# shows there as b/2 MB per million calls. Exits with an error if the
# resident size grew by more than LIMIT_MB (default 2) over that half.
#   Rscript --vanilla tools/load-test.R
library(sorvane)

calls <- as.numeric(Sys.getenv("CALLS", "1e6"))
limit_mb <- as.numeric(Sys.getenv("LIMIT_MB", "2"))

rss_mb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^VmRSS:\\s*([0-9]+) kB.*", "\\1", line)) / 1024
}

routine <- function(P) .Call("sorvane_sorvane", P, PACKAGE = "sorvane")
pv <- function(order, x, prob, rate, visit = seq_along(rate))
  c(order, length(x), length(rate), 1, 0, 0, x, prob, rate, visit)

set.seed(7)
valid <- lapply(1:64, function(i) {
  n <- 1 + i %% 8
  rate <- sort(runif(n, 0.5, 1 + n))
  pv(1 + i %% 2, runif(1 + i %% 5, 0, 4), rep(1 / n, n), rate)
})
invalid <- list(
  pv(3, 1, 1, 2),                                        # wrong order
  pv(1, 1, c(rep(0, 6), 1), rep(1e3, 7)),                # bound above the limit
  pv(1, c(-2, 1), 1, 2),                                 # the probe fails
  c(1, 1, 1, 0, 0),                                      # too short
  c(1, -1, 1, 0, 0, 0, 1, 2, 1),                         # negative count
  c(1, 3, 1, 0, 0, 0, 1, 2, 1),                          # shorter than its counts
  pv(1, 1, c(0.5, 0.5), c(1, 2), visit = c(2, 2)),       # repeated phase
  pv(1, 1, c(0.5, 0.5), c(1, 2), visit = c(0, 1)),       # phase out of range
  pv(2, c(NaN, Inf), c(NaN, 1), c(Inf, -1)),             # non-finite values (evaluated)
  "1",                                                   # wrong type
  list(1, 2)
)
inputs <- c(valid, invalid)

start <- rss_mb()
ok <- 0
failed <- 0
run <- function(n) {
  sink(nullfile()) # the library's messages
  on.exit(sink())
  for (i in seq_len(n)) {
    r <- tryCatch(routine(inputs[[1 + i %% length(inputs)]]), error = function(e) NULL)
    if (is.null(r)) failed <<- failed + 1 else ok <<- ok + 1
  }
}

warmup <- min(20000, calls / 10)
run(warmup)
after_warmup <- rss_mb()
t0 <- proc.time()[["elapsed"]]
steps <- 10
half <- NA
for (s in seq_len(steps)) {
  run(round(calls / steps) - if (s == 1) warmup else 0)
  cat(sprintf("  %9.0f calls  RSS %7.1f MB\n", ok + failed, rss_mb()))
  if (s == steps / 2) half <- rss_mb()
}
end <- rss_mb()
elapsed <- proc.time()[["elapsed"]] - t0

cat(sprintf("%.0f calls (%.0f results, %.0f errors) in %.1f s\n", ok + failed, ok, failed, elapsed))
cat(sprintf("RSS: start %.1f MB, after %d warm-up calls %.1f MB, half-way %.1f MB, end %.1f MB\n",
            start, warmup, after_warmup, half, end))
cat(sprintf("growth over the second half: %.1f MB\n", end - half))
if (end - half > limit_mb)
  stop(sprintf("resident size grew by %.1f MB over the second half, more than %g MB", end - half, limit_mb))
