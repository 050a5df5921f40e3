# rows.R: many distributions per call (prob and rate as matrices) beside a
# loop over the rows in R, measured side by side in one run.
#   R_LIBS=<library with sorvane> Rscript bench/R/rows.R
library(sorvane)
set.seed(1)
time_of <- function(f, reps = 5L)
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
loop <- function(fun, x, P, R) {
  n <- max(length(x), nrow(P))
  x <- rep_len(x, n)
  vapply(seq_len(n), function(i) { r <- (i - 1L) %% nrow(P) + 1L; fun(x[i], P[r, ], R[r, ]) }, 0)
}
cases <- list(list(rows = 2000L, points = 2000L, pn = 3L),
              list(rows = 2000L, points = 2000L, pn = 20L),
              list(rows = 20L, points = 20000L, pn = 3L))
out <- NULL
for (cs in cases) {
  P <- matrix(runif(cs$rows * cs$pn), cs$rows)
  P <- P / rowSums(P)
  R <- matrix(exp(runif(cs$rows * cs$pn, -1, 1)), cs$rows)
  x <- rexp(cs$points)
  stopifnot(identical(pcox(x, P, R), loop(pcox, x, P, R)))
  tm <- time_of(function() pcox(x, P, R))
  tl <- time_of(function() loop(pcox, x, P, R), 2L)
  out <- rbind(out, data.frame(rows = cs$rows, points = cs$points, phases = cs$pn,
                               matrix_s = tm, loop_s = tl, ratio = tl / tm))
}
print(out, digits = 3, row.names = FALSE)
