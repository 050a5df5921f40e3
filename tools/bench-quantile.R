# bench-quantile.R: the cost of one quantile beside the cost of one pcox point
# at the same distribution, at 2, 32, 200 and 1000 phases: one point a call
# (pcox1, qcox1: what a user's single call costs) and many a call (pcoxN over
# 600 points spread like the quantiles, qcoxN over 120 probabilities); and
# qcox and rcox over matrix rows beside pcox over the same rows. Run by hand:
#   R_LIBS=<library with sorvane> Rscript tools/bench-quantile.R
library(sorvane)
set.seed(7)
# Seconds a call of f takes: repeated until a run lasts 0.2 s, best of three.
per <- function(f, reps = 3L) {
  n <- 1L
  repeat {
    t <- system.time(for (i in seq_len(n)) f())[["elapsed"]]
    if (t >= 0.2 || n >= 2^20) break
    n <- n * max(2L, min(16L, as.integer(0.25 / max(t, 1e-3))))
  }
  best <- t / n
  for (r in seq_len(reps - 1L))
    best <- min(best, system.time(for (i in seq_len(n)) f())[["elapsed"]] / n)
  best
}

families <- function(pn) {
  # rates in geometric progression over a spread of 1000, the mean near 1
  geometric <- list(prob = { p <- runif(pn) * rbinom(pn, 1, 0.5); p[pn] <- p[pn] + 0.1; p / sum(p) },
                    rate = 1000^((seq_len(pn) - 1) / max(1, pn - 1)) * 10 / pn)
  spread <- list(prob = { p <- rexp(pn); p / sum(p) }, rate = 10^runif(pn, -2, 2))
  erlang <- list(prob = c(rep(0, pn - 1), 1), rate = rep(pn, pn))
  list(geometric = geometric, spread = spread, erlang = erlang)
}

ps <- c(1e-10, 0.01, 0.3, 0.5, 0.9, 0.999)
out <- NULL
for (pn in as.integer(strsplit(Sys.getenv("PHASES", "2,32,200,1000"), ",")[[1]])) {
  for (fam in names(fams <- families(pn))) {
    cx <- fams[[fam]]
    q <- qcox(ps, cx$prob, cx$rate)
    # pcox per point over many points spread like the quantiles asked for.
    xs <- rep(q, length.out = 600)
    t_p <- per(function() pcox(xs, cx$prob, cx$rate)) / length(xs)
    t_p1 <- per(function() for (x in q) pcox(x, cx$prob, cx$rate), 2L) / length(q)
    # One quantile a call, and all of them in one call.
    t_q1 <- per(function() for (p in ps) qcox(p, cx$prob, cx$rate), 2L) / length(ps)
    many <- rep(ps, length.out = 120) * runif(120, 0.9, 1)
    t_qn <- per(function() qcox(many, cx$prob, cx$rate), 2L) / length(many)
    row <- data.frame(pn = pn, family = fam, pcox1_us = 1e6 * t_p1, qcox1_us = 1e6 * t_q1,
                                 ratio1 = t_q1 / t_p1, pcoxN_us = 1e6 * t_p, qcoxN_us = 1e6 * t_qn,
                                 ratioN = t_qn / t_p)
    print(row, digits = 3, row.names = FALSE)
    out <- rbind(out, row)
  }
}
print(out, digits = 3, row.names = FALSE)

if (nzchar(Sys.getenv("ROWS", "1"))) {
  rows <- as.integer(Sys.getenv("NROWS", "1e5"))
  pn <- 4L
  P <- matrix(runif(rows * pn), rows); P <- P / rowSums(P)
  R <- matrix(exp(runif(rows * pn, -1, 1)), rows)
  u <- runif(rows)
  x <- rexp(rows)
  t_p <- per(function() pcox(x, P, R))
  t_q <- per(function() qcox(u, P, R), 1L)
  t_r <- per(function() rcox(rows, P, R), 1L)
  print(data.frame(rows = rows, phases = pn, pcox_s = t_p, qcox_s = t_q, rcox_s = t_r,
                   qcox_ratio = t_q / t_p, rcox_ratio = t_r / t_p), digits = 3, row.names = FALSE)
}
