# Overhead of dcox and pcox over a bare .Call of the routine with a parameter
# vector built beforehand: at one point and at 10^6 points, three phases.
# Batches of the three calls alternate, and medians are reported, so that the
# ratios do not depend on what else the machine does.
# Run after installing the package: Rscript bench/overhead.R
library(sorvane)

prob <- c(0.2, 0.3, 0.5)
rate <- c(1, 2, 3)
bare <- function(x) c(1, length(x), 3, 1, 0, 0, x, prob, rate, 1:3)

time_batch <- function(f, reps) {
  t0 <- proc.time()[["elapsed"]]
  for (i in seq_len(reps)) f()
  (proc.time()[["elapsed"]] - t0) / reps
}

compare <- function(label, x, reps, batches) {
  P <- bare(x)
  P2 <- replace(P, 1, 2)
  calls <- list(
    bare_d = function() .Call("sorvane_sorvane", P, PACKAGE = "sorvane"),
    dcox = function() dcox(x, prob, rate),
    bare_p = function() .Call("sorvane_sorvane", P2, PACKAGE = "sorvane"),
    pcox = function() pcox(x, prob, rate),
    bare_again = function() .Call("sorvane_sorvane", P, PACKAGE = "sorvane"))
  for (f in calls) f()
  times <- sapply(seq_len(batches), function(b) sapply(calls, time_batch, reps = reps))
  med <- apply(times, 1, median)
  # Each batch's ratio to the bare call timed next to it, then their median.
  ratio_d <- median(times["dcox", ] / times["bare_d", ])
  ratio_p <- median(times["pcox", ] / times["bare_p", ])
  # The bare call against itself shows how much of a ratio is noise.
  ratio_aa <- median(times["bare_again", ] / times["bare_d", ])
  cat(sprintf("%s: bare .Call %.3g s, dcox %.3g s (%.2fx); bare .Call %.3g s, pcox %.3g s (%.2fx); bare/bare %.2fx\n",
              label, med[["bare_d"]], med[["dcox"]], ratio_d,
              med[["bare_p"]], med[["pcox"]], ratio_p, ratio_aa))
}

set.seed(1)
compare("one point", 1.3, reps = 20000, batches = 15)
compare("10^6 points", rexp(1e6), reps = 1, batches = 21)
