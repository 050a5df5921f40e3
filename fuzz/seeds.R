# Writes the hand-made seeds of the parameter-vector target and its
# dictionary: a byte for hpnflag, then the doubles of a parameter vector.
# Run from the repository root: Rscript fuzz/seeds.R
dir <- "fuzz/corpus/fuzz_params"
dir.create(dir, recursive = TRUE, showWarnings = FALSE)

pv <- function(order, x, p, rate, visit = seq_along(rate), flags = c(1, 0, 0),
               xn = length(x), pn = length(rate))
  c(order, xn, pn, flags, x, p, rate, visit)

seed <- function(name, P, latch = 1L) {
  con <- file(file.path(dir, name), "wb")
  writeBin(as.raw(latch), con)
  writeBin(as.double(P), con, size = 8, endian = "little")
  close(con)
}

seed("density-one-phase", pv(1, c(0.5, 1.5), 1, 2))
seed("density-one-phase-unlatched", pv(1, c(0.5, 1.5), 1, 2), latch = 0L)
seed("cdf-two-equal-rates", pv(2, c(0, 1, 2), c(0, 1), c(2, 2)))
seed("cdf-three-phases", pv(2, c(0.1, 1, 10), c(0.2, 0.3, 0.5), c(1, 3, 7)))
seed("visit-descending", pv(1, 1, c(0.5, 0.5), c(1, 3), visit = c(2, 1)))
seed("visit-repeated", pv(1, 1, c(0.5, 0.5), c(1, 3), visit = c(1, 1)))
seed("visit-out-of-range", pv(1, 1, c(0.5, 0.5), c(1, 3), visit = c(0, 3)))
seed("no-phases", pv(1, c(0, 1, 2), numeric(0), numeric(0)))
seed("no-x-values", pv(2, numeric(0), 1, 2))
seed("wrong-order", pv(3, 1, 1, 2))
seed("truncated-counts", pv(1.9, c(0.5, 1.5), 1, 2, xn = 2.9, pn = 1.5))
seed("probe-negative", pv(1, c(-2, 1), 1, 2))
seed("probe-large", pv(1, c(710, 1), 1, 2))
seed("bound-between-17-and-48", pv(2, 1, rep(0.25, 4), rep(2, 4)), latch = 1L)
seed("bound-above-48", pv(2, 1, rep(1 / 8, 8), rep(2, 8)))
seed("too-short", c(1, 5, 2, 1, 0, 0, 1))
seed("negative-count", pv(1, 1, 1, 2, xn = -1))
seed("nan-count", pv(1, 1, 1, 2, pn = NaN))
seed("non-finite-values", pv(1, c(NaN, Inf, -Inf), c(NaN, 1), c(Inf, -1)))

# Eight-byte words worth splicing in: small counts and orders, phase
# numbers, the probe's thresholds, special values.
words <- c(0:10, -1, -2, 0.5, 2.9, 709, 710, 2^31, NaN, Inf, -Inf, .Machine$double.xmax)
esc <- function(v) paste0("\\x", sprintf("%02x", as.integer(writeBin(v, raw(), size = 8, endian = "little"))),
                          collapse = "")
writeLines(paste0('"', vapply(words, esc, ""), '"'), "fuzz/params.dict")
