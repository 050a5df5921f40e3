# section5.R: the probe's cost per call beside the evaluation of ten points,
# and the fixed cost of one call taken apart, from bench_native's CSV.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
g <- read_gbench(args[1])
med <- function(b, a = "") stats::median(g$cpu_s[g$bench == b & g$args == a])
reps <- function(b, a = "") g$cpu_s[g$bench == b & g$args == a]

probe <- reps("probe")
rows <- list()
for (pn in c(2, 8, 32)) {
  e <- reps("eval10_d", paste0(pn, "/1"))
  dr <- reps("drive", paste0(pn, "/10"))
  pe <- ratio_of_reps(probe, e)
  pd <- ratio_of_reps(probe, dr)
  rows[[length(rows) + 1]] <- data.frame(
    pn = pn, probe_s = stats::median(probe),
    eval10_d_s = stats::median(e), eval10_p_s = med("eval10_p", paste0(pn, "/2")),
    drive10_s = stats::median(dr), probe_over_eval10 = pe[["ratio"]], spread = pe[["spread"]],
    probe_share_drive10 = pd[["ratio"]])
}
res <- do.call(rbind, rows)
write.csv(res, file.path(results_dir(), "section5_probe.csv"), row.names = FALSE)
tab <- data.frame(pn = res$pn, probe = fmt_time(res$probe_s),
                  "dcox, 10 points" = fmt_time(res$eval10_d_s), "pcox, 10 points" = fmt_time(res$eval10_p_s),
                  "driver, 10 points" = fmt_time(res$drive10_s),
                  "probe/evaluation" = sprintf("%.1f%% ±%.0f%%", 100 * res$probe_over_eval10, 100 * res$spread),
                  "probe/driver" = sprintf("%.1f%%", 100 * res$probe_share_drive10), check.names = FALSE)
print_table(tab, "Section 5: the probe beside the evaluation of 10 points (CPU time, medians)")

# The fixed cost: the driver on one point, and its parts.
parts <- list()
for (pn in c(2, 8, 32)) {
  a <- as.character(pn)
  one <- med("eval10_d", paste0(pn, "/1")) / 10
  p <- c(check = med("check", a), separate = med("separate", a), weights = med("weights", a),
         bound = med("bound", a), probe = med("probe"), evaluation_1pt = one)
  drive1 <- med("drive", paste0(pn, "/1"))
  parts[[length(parts) + 1]] <- data.frame(pn = pn, drive1_s = drive1, t(p),
                                           rest_s = drive1 - sum(p))
}
pt <- do.call(rbind, parts)
write.csv(pt, file.path(results_dir(), "section5_fixed_cost.csv"), row.names = FALSE)
ft <- data.frame(pn = pt$pn, driver = fmt_time(pt$drive1_s), check = fmt_time(pt$check),
                 separation = fmt_time(pt$separate), weights = fmt_time(pt$weights),
                 bound = fmt_time(pt$bound), probe = fmt_time(pt$probe),
                 "1 point" = fmt_time(pt$evaluation_1pt),
                 "rest (vectors, copies)" = fmt_time(pmax(pt$rest_s, 0)), check.names = FALSE)
print_table(ft, "Section 5: the driver on one point, taken apart (CPU time, medians)")
cat(machine_line(), "\n")
