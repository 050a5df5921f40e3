# section4.R: the arithmetic against MPFR, from the repetitions that
# bench_dloat wrote (Google Benchmark, random interleaving, CPU time).
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
g <- read_gbench(args[1])

pairs <- list(dmul = "mpfr_mul", dinv = "mpfr_ui_div", dexp = "mpfr_exp")
targets <- list(dmul = c(`20` = 110, `42` = 63, `200` = 44, `1000` = 14, `8000` = 11),
                dinv = c(`20` = 185, `42` = 300, `200` = 385, `1000` = 165, `8000` = 138))

rows <- list()
for (op in names(pairs)) {
  for (p in sort(unique(as.integer(g$args[g$bench == op])))) {
    a <- g$cpu_s[g$bench == op & g$args == p]
    b <- g$cpu_s[g$bench == pairs[[op]] & g$args == p]
    r <- ratio_of_reps(a, b)
    tg <- targets[[op]][as.character(p)]
    rows[[length(rows) + 1]] <- data.frame(
      op = op, mpfr = pairs[[op]], P = p, bits = 8 * p,
      sorvane_s = stats::median(a), mpfr_s = stats::median(b),
      ratio = r[["ratio"]], spread = r[["spread"]], reps = length(a),
      target = if (is.null(tg) || is.na(tg)) NA else unname(tg))
  }
}
res <- do.call(rbind, rows)
res$met <- ifelse(is.na(res$target), NA, res$ratio <= res$target)
write.csv(res, file.path(results_dir(), "section4_mpfr.csv"), row.names = FALSE)

tab <- data.frame(
  op = res$op, P = res$P, bits = res$bits,
  sorvane = fmt_time(res$sorvane_s), MPFR = fmt_time(res$mpfr_s),
  ratio = sprintf("%.1f ±%.0f%%", res$ratio, 100 * res$spread),
  target = ifelse(is.na(res$target), "", sprintf("<= %g", res$target)),
  met = ifelse(is.na(res$met), "", ifelse(res$met, "yes", "NO")))
print_table(tab, "Section 4: dmul, dinv, dexp against mpfr_mul, mpfr_ui_div, mpfr_exp at 8P bits (CPU time, medians)")

# Growth: the slope of log time over log P between neighbouring sizes, and
# what n log n predicts for the transform lengths used (2 P', P' the least
# power of two not below P).
fft_len <- function(p) 2 * 2^ceiling(log2(p))
nlogn <- function(p) fft_len(p) * log2(fft_len(p))
grow <- list()
for (op in c(names(pairs), unlist(pairs))) {
  d <- res[res$op == op | res$mpfr == op, ]
  if (!nrow(d)) next
  t <- if (op %in% names(pairs)) d$sorvane_s else d$mpfr_s
  for (i in seq_len(nrow(d) - 1)) {
    grow[[length(grow) + 1]] <- data.frame(
      fun = op, from = d$P[i], to = d$P[i + 1],
      slope = log(t[i + 1] / t[i]) / log(d$P[i + 1] / d$P[i]),
      nlogn_slope = log(nlogn(d$P[i + 1]) / nlogn(d$P[i])) / log(d$P[i + 1] / d$P[i]))
  }
  big <- d$P >= 200
  if (sum(big) >= 3)
    grow[[length(grow) + 1]] <- data.frame(
      fun = op, from = min(d$P[big]), to = max(d$P[big]),
      slope = unname(stats::coef(stats::lm(log(t[big]) ~ log(d$P[big])))[2]),
      nlogn_slope = unname(stats::coef(stats::lm(log(nlogn(d$P[big])) ~ log(d$P[big])))[2]))
}
gr <- do.call(rbind, grow)
write.csv(gr, file.path(results_dir(), "section4_growth.csv"), row.names = FALSE)
gt <- data.frame(fun = gr$fun, P = sprintf("%d -> %d", gr$from, gr$to),
                 exponent = sprintf("%.2f", gr$slope), "n log n" = sprintf("%.2f", gr$nlogn_slope),
                 check.names = FALSE)
print_table(gt, "Section 4: growth exponents d log(time) / d log(P) (last row per function: fit over P >= 200)")
cat(machine_line(), "\n")
