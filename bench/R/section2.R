# section2.R: the routine against what users would pick instead: actuar's
# phase-type functions (a matrix exponential per point) and a plain
# vectorised closed form in double precision, with the floor beside them.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
suppressPackageStartupMessages({
  library(sorvane)
  library(actuar)
})
load_floor()

sym <- routine_symbol()
sv <- function(P) .Call(sym, P)

# The Coxian as a phase-type distribution: start in phase 1; phase k is left
# at rate rate[k], to the next phase with the probability of going on once
# phase k is reached.
subintensity <- function(cx) {
  n <- cx$pn
  reached <- 1 - c(0, cumsum(cx$prob)[-n])
  go_on <- 1 - cx$prob / reached
  S <- diag(-cx$rate, n)
  if (n > 1)
    S[cbind(1:(n - 1), 2:n)] <- cx$rate[-n] * go_on[-n]
  S
}

# What a user writes without the package: weights for the given (distinct)
# rates, then the sums over a matrix of exponentials, in double precision.
closed_d <- function(x, p, b) drop(exp(outer(x, -b)) %*% (mixture_weights(p, b) * b))
closed_p <- function(x, p, b) drop((1 - exp(outer(x, -b))) %*% mixture_weights(p, b))

pns <- c(2, 8, 32)
xns <- if (quick) c(1, 1e3) else c(1, 1e3, 1e4, 1e6)
actuar_max <- 1e4  # a matrix exponential per point: 10^6 points would take minutes

rows <- list()
for (order in 1:2) for (pn in pns) for (xn in xns) {
  cx <- coxian(pn)
  x <- points(xn)
  P <- param_vector(order, x, cx)
  b <- separate(cx$rate)
  w <- mixture_weights(cx$prob, b)
  alpha <- c(1, rep(0, pn - 1))
  S <- subintensity(cx)
  fl <- if (order == 1) floor_dcox else floor_pcox
  cf <- if (order == 1) closed_d else closed_p
  ph <- if (order == 1) function() dphtype(x, alpha, S) else function() pphtype(x, alpha, S)

  got <- sv(P)
  dev_closed <- max(abs(cf(x, cx$prob, cx$rate) - got))
  fs <- list(routine = function() sv(P), floor = function() fl(x, w, b),
             closed = function() cf(x, cx$prob, cx$rate))
  dev_actuar <- NA_real_
  if (xn <= actuar_max) {
    fs$actuar <- ph
    dev_actuar <- max(abs(ph() - got))
  }
  m <- time_interleaved(fs)
  med <- apply(m, 2, stats::median)
  ra <- if (xn <= actuar_max) summarise_pair(m, "actuar", "routine") else c(ratio = NA, spread = NA)
  fa <- if (xn <= actuar_max) summarise_pair(m, "actuar", "floor") else c(ratio = NA, spread = NA)
  rc <- summarise_pair(m, "routine", "closed")
  fc <- summarise_pair(m, "floor", "closed")
  row <- data.frame(
    order = c("d", "p")[order], pn = pn, xn = xn,
    routine_s = med[["routine"]], floor_s = med[["floor"]], closed_s = med[["closed"]],
    actuar_s = if (xn <= actuar_max) med[["actuar"]] else NA_real_,
    actuar_over_routine = ra[["ratio"]], spread_actuar = ra[["spread"]],
    actuar_over_floor = fa[["ratio"]],
    routine_over_closed = rc[["ratio"]], spread_closed = rc[["spread"]],
    floor_over_closed = fc[["ratio"]],
    max_dev_actuar = dev_actuar, max_dev_closed = dev_closed)
  rows[[length(rows) + 1]] <- row
  cat(sprintf("  %s pn=%-2d xn=%-7g routine %s  actuar %s  closed %s\n", row$order, pn, xn,
              fmt_time(row$routine_s), fmt_time(row$actuar_s), fmt_time(row$closed_s)))
}
res <- do.call(rbind, rows)
write.csv(res, file.path(results_dir(), "section2_peers.csv"), row.names = FALSE)

ratio <- function(r, s = NA) {
  s <- rep_len(s, length(r))
  ifelse(is.na(r), "", ifelse(is.na(s), sprintf("%.2f", r), sprintf("%.2f ±%.0f%%", r, 100 * s)))
}
tab <- data.frame(
  f = res$order, pn = res$pn, xn = format(res$xn, scientific = FALSE, big.mark = ","),
  routine = fmt_time(res$routine_s),
  actuar = ifelse(is.na(res$actuar_s), "", fmt_time(res$actuar_s)),
  closed = fmt_time(res$closed_s),
  "actuar/routine" = ratio(res$actuar_over_routine, res$spread_actuar),
  "actuar/floor" = ratio(res$actuar_over_floor),
  "routine/closed" = ratio(res$routine_over_closed, res$spread_closed),
  "floor/closed" = ratio(res$floor_over_closed),
  check.names = FALSE)
print_table(tab, "Section 2: against actuar's dphtype/pphtype and a plain R closed form in double")
cat(sprintf("largest |difference| from the routine: actuar %.2g, closed form %.2g (the routine works with rates pulled apart by up to 0.001 in all)\n",
            max(res$max_dev_actuar, na.rm = TRUE), max(res$max_dev_closed)))
cat(machine_line(), "\n")
