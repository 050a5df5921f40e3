# identical.R: guards speed work on the evaluator: runs the routine on a
# fixed set of random Coxians (1 to 40 phases, rates close together and far
# apart, both orders, points from 0 to far in the tail) and either records
# every result bit for bit or compares with a recording.
#   Rscript bench/R/identical.R record FILE    (with the library before a change)
#   Rscript bench/R/identical.R compare FILE   (after it; exits 1 on a difference)
# Calls that fail are recorded by their message.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2, args[1] %in% c("record", "compare"))
suppressPackageStartupMessages(library(sorvane))

set.seed(6)
cases <- lapply(seq_len(3000), function(i) {
  pn <- sample(c(1:10, 16, 24, 32, 40), 1)
  rate <- switch(sample(3, 1),
                 sort(stats::rexp(pn, 0.5)) + 0.01,                 # spread
                 1 + sort(stats::runif(pn, 0, 1e-3)),               # crowded
                 sort(round(stats::runif(pn, 0.5, 4), 1)))          # ties
  prob <- stats::runif(pn); prob <- prob / sum(prob)
  xn <- sample(c(1, 2, 10, 100), 1)
  x <- c(stats::rexp(xn - 1, 0.2), 0)[sample(xn)]
  c(sample(1:2, 1), xn, pn, 1, 0, 0, x, prob, rate, seq_len(pn))
})

# A first call with a bound of 3 clears the latch, so that every case is
# judged by the limit alone.
invisible(.Call("sorvane_sorvane", c(2, 1, 0, 1, 0, 0, 1), PACKAGE = "sorvane"))
sink(nullfile())
got <- lapply(cases, function(P) {
  tryCatch(.Call("sorvane_sorvane", P, PACKAGE = "sorvane"), error = function(e) conditionMessage(e))
})
sink()

if (args[1] == "record") {
  saveRDS(got, args[2])
  cat(sprintf("recorded %d cases (%d failed calls)\n", length(got), sum(vapply(got, is.character, TRUE))))
} else {
  want <- readRDS(args[2])
  same <- mapply(identical, got, want)
  cat(sprintf("%d of %d cases identical\n", sum(same), length(same)))
  if (!all(same)) quit(status = 1)
}
