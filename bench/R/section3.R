# section3.R: the R functions dcox and pcox against the bare call of the
# routine with the parameter vector they build.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
suppressPackageStartupMessages(library(sorvane))
load_floor()

if (!exists("dcox", envir = asNamespace("sorvane"), inherits = FALSE)) {
  cat("\nSection 3: skipped: the installed sorvane has no dcox/pcox",
      "(set BENCH_RAPI_TREE to a tree that has them)\n")
  quit(save = "no", status = 0)
}

sym <- routine_symbol()
sv <- function(P) .Call(sym, P)

pns <- c(2, 8)
xns <- if (quick) c(1, 10, 1e3) else c(1, 10, 1e3, 1e5, 1e6)

rows <- list()
for (order in 1:2) for (pn in pns) for (xn in xns) {
  cx <- coxian(pn)
  x <- points(xn)
  # The vector dcox and pcox hand to the routine: flags 1, 0, 0 and the
  # phases visited in ascending order of rate (the rates here are sorted).
  P <- param_vector(order, x, cx)
  fr <- if (order == 1) function() dcox(x, cx$prob, cx$rate) else function() pcox(x, cx$prob, cx$rate)
  stopifnot(isTRUE(all.equal(fr(), sv(P), tolerance = 0)))
  m <- time_interleaved(list(r = fr, bare = function() sv(P)))
  med <- apply(m, 2, stats::median)
  s <- summarise_pair(m, "r", "bare")
  rows[[length(rows) + 1]] <- data.frame(
    fun = c("dcox", "pcox")[order], pn = pn, xn = xn,
    r_s = med[["r"]], bare_s = med[["bare"]], ratio = s[["ratio"]], spread = s[["spread"]])
  cat(sprintf("  %s pn=%d xn=%-7g R %s  bare %s  ratio %.3f\n", c("dcox", "pcox")[order], pn, xn,
              fmt_time(med[["r"]]), fmt_time(med[["bare"]]), s[["ratio"]]))
}
res <- do.call(rbind, rows)
res$target <- ifelse(res$xn == 1, 3, ifelse(res$xn == 1e6, 1.05, NA))
res$met <- ifelse(is.na(res$target), NA, res$ratio <= res$target)
write.csv(res, file.path(results_dir(), "section3_rinterface.csv"), row.names = FALSE)

tab <- data.frame(
  fun = res$fun, pn = res$pn, xn = format(res$xn, scientific = FALSE, big.mark = ","),
  "R function" = fmt_time(res$r_s), "bare .Call" = fmt_time(res$bare_s),
  ratio = sprintf("%.3f ±%.0f%%", res$ratio, 100 * res$spread),
  target = ifelse(is.na(res$target), "", sprintf("<= %g", res$target)),
  met = ifelse(is.na(res$met), "", ifelse(res$met, "yes", "NO")), check.names = FALSE)
print_table(tab, "Section 3: dcox/pcox against the bare .Call")
cat(machine_line(), "\n")
