# bench-cliffs.R: the exact engine's cost per point, family by family and
# region by region (lower tail, body, upper tail), for dcox, pcox on both
# tails and pcox on the log scale, side by side for several installed
# builds of the package. Run by hand, pinned to two cores:
#   LIBS="before=/path/to/lib1,after=/path/to/lib2" taskset -c 8,9 Rscript tools/bench-cliffs.R
# Each library is timed in a child R process of its own (one package can be
# loaded once per session); the table gives microseconds a point, with the
# ratio of the last library to the first.
args <- commandArgs(trailingOnly = TRUE)

families <- function() {
  set.seed(23)
  fam <- list()
  for (pn in c(8L, 32L, 64L, 128L))
    for (ratio in c(1.1, 1.25, 2)) {
      rate <- ratio^(seq_len(pn) - 1)
      rate <- rate / rate[1] * 1.1
      p <- runif(pn); p[pn] <- p[pn] + 0.2
      fam[[sprintf("geometric %g, %d", ratio, pn)]] <- list(prob = p / sum(p), rate = rate)
    }
  for (pn in c(50L, 200L, 1000L))
    fam[[sprintf("Erlang %d", pn)]] <- list(prob = c(rep(0, pn - 1), 1), rate = rep(1.7 * pn, pn))
  for (pn in c(32L, 64L, 300L)) {
    p <- rexp(pn)
    fam[[sprintf("random %d", pn)]] <- list(prob = p / sum(p), rate = 10^runif(pn, -2, 2))
  }
  fam[["log-even 10..0.1, 64"]] <- list(prob = rep(1 / 64, 64), rate = 10 * 100^(-(0:63) / 63))
  fam[["near ties, 8"]] <- list(prob = rep(1 / 8, 8), rate = 2 * (1 + (0:7) * 1e-9))
  fam
}

# Points of each region from the mean and standard deviation: the lower
# tail from a twentieth of the mean up to 3 sd below it, the body within 2 sd,
# the upper tail from 3 to 12 sd above the mean.
regions <- function(cx) {
  m <- sorvane::mcox(1:2, cx$prob, cx$rate)
  mu <- m[1]; sd <- sqrt(max(m[2] - mu^2, 0))
  lo_end <- max(mu / 20, mu - 3 * sd)
  list(lower = exp(seq(log(mu / 20), log(max(lo_end, mu / 19)), length.out = 50)),
       body = seq(max(mu - 2 * sd, mu / 20), mu + 2 * sd, length.out = 50),
       upper = seq(mu + 3 * sd, mu + 12 * sd, length.out = 50))
}

quantities <- list(
  d = function(x, cx) sorvane::dcox(x, cx$prob, cx$rate),
  p = function(x, cx) sorvane::pcox(x, cx$prob, cx$rate),
  q = function(x, cx) sorvane::pcox(x, cx$prob, cx$rate, lower.tail = FALSE),
  logp = function(x, cx) sorvane::pcox(x, cx$prob, cx$rate, log.p = TRUE),
  logq = function(x, cx) sorvane::pcox(x, cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE))

# Seconds a point: the points repeated to about 0.1 s of work a call (the
# chain's steps are shared by the points of a call), the best of three.
per_point <- function(f, x, cx) {
  few <- x[round(seq(1, length(x), length.out = 5))]
  t1 <- system.time(f(few, cx))[["elapsed"]] / 5
  # where a point costs milliseconds, five points spread over the region
  if (t1 * length(x) > 1) return(t1)
  # the call's cost at 20 copies of the region's points, then enough copies
  # for about 0.1 s
  t20 <- system.time(f(rep(x, 20L), cx))[["elapsed"]] / (20 * length(x))
  reps <- max(1L, min(100000L, as.integer(0.1 / max(t20 * length(x), 1e-9))))
  xs <- rep(x, reps)
  best <- Inf
  for (i in 1:3) best <- min(best, system.time(f(xs, cx))[["elapsed"]] / length(xs))
  best
}

child <- function(lib, out) {
  .libPaths(c(lib, .libPaths()))
  library(sorvane)
  rows <- NULL
  for (name in names(fams <- families())) {
    cx <- fams[[name]]
    reg <- regions(cx)
    for (r in names(reg))
      for (q in names(quantities))
        rows <- rbind(rows, data.frame(family = name, region = r, quantity = q,
                                       us = 1e6 * per_point(quantities[[q]], reg[[r]], cx)))
  }
  saveRDS(rows, out)
}

if (length(args) == 2L) {
  child(args[1], args[2])
} else {
  libs <- strsplit(strsplit(Sys.getenv("LIBS"), ",")[[1]], "=")
  if (!length(libs)) stop("set LIBS=\"name=library,...\"", call. = FALSE)
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  tabs <- list()
  for (l in libs) {
    out <- tempfile(fileext = ".rds")
    system2(file.path(R.home("bin"), "Rscript"), c(me, l[2], out))
    tabs[[l[1]]] <- readRDS(out)
  }
  tab <- tabs[[1]][, c("family", "region", "quantity")]
  for (nm in names(tabs)) tab[[paste0(nm, "_us")]] <- tabs[[nm]]$us
  if (length(tabs) > 1L)
    tab$ratio <- tabs[[length(tabs)]]$us / tabs[[1]]$us
  wide <- reshape(tab, idvar = c("family", "region"), timevar = "quantity", direction = "wide")
  options(width = 250)
  print(wide, digits = 3, row.names = FALSE)
  # the worst (family, region) beside the median density cost of its family
  last <- tabs[[length(tabs)]]
  med_d <- tapply(last$us[last$quantity == "d"], last$family[last$quantity == "d"], median)
  last$vs_density <- last$us / med_d[last$family]
  cat("\nworst cost per point over the median dcox cost of the family (", names(tabs)[length(tabs)], "):\n", sep = "")
  print(head(last[order(-last$vs_density), ], 15), digits = 3, row.names = FALSE)
}
