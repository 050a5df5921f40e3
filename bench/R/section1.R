# section1.R: the routine against its floor (the bare evaluation loop through
# a trivial Rcpp function) and, for one point, against a function that only
# opens the random-number scope.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
suppressPackageStartupMessages(library(sorvane))
load_floor()

sym <- routine_symbol()
sv <- function(P) .Call(sym, P)
by_name <- function(P) .Call("sorvane_sorvane", P, PACKAGE = "sorvane")

pns <- c(2, 8, 32)
xns <- if (quick) c(1, 1e3, 1e5) else c(1, 1e3, 1e5, 1e6)

rows <- list()
for (order in 1:2) for (pn in pns) for (xn in xns) {
  cx <- coxian(pn)
  x <- points(xn)
  P <- param_vector(order, x, cx)
  b <- separate(cx$rate)
  w <- mixture_weights(cx$prob, b)
  fl <- if (order == 1) floor_dcox else floor_pcox

  got <- sv(P); ref <- fl(x, w, b)
  agree <- max(abs(got - ref)) / max(abs(ref))
  if (!(agree < 1e-9))
    warning(sprintf("order %d pn %d xn %d: routine and floor differ by %.3g", order, pn, xn, agree))

  fs <- list(routine = function() sv(P), floor = function() fl(x, w, b))
  if (xn == 1)
    fs <- c(fs, list(scope = function() scope_only(P), by_name = function() by_name(P)))
  m <- time_interleaved(fs)
  med <- apply(m, 2, stats::median)
  rf <- summarise_pair(m, "routine", "floor")
  row <- data.frame(
    order = c("d", "p")[order], pn = pn, xn = xn,
    routine_s = med[["routine"]], floor_s = med[["floor"]],
    ratio_floor = rf[["ratio"]], spread_floor = rf[["spread"]],
    scope_s = NA_real_, by_name_s = NA_real_, ratio_scope = NA_real_, spread_scope = NA_real_,
    agreement = agree)
  if (xn == 1) {
    rs <- summarise_pair(m, "routine", "scope")
    row$scope_s <- med[["scope"]]; row$by_name_s <- med[["by_name"]]
    row$ratio_scope <- rs[["ratio"]]; row$spread_scope <- rs[["spread"]]
  }
  rows[[length(rows) + 1]] <- row
  cat(sprintf("  %s pn=%-2d xn=%-7g routine %s  floor %s  ratio %.3f\n", row$order, pn, xn,
              fmt_time(row$routine_s), fmt_time(row$floor_s), row$ratio_floor))
}
res <- do.call(rbind, rows)
res$target <- ifelse(res$xn >= 1e3, 1.15, NA)
res$target_scope <- ifelse(res$xn == 1, 2.2, NA)
res$met <- ifelse(res$xn >= 1e3, res$ratio_floor <= 1.15, res$ratio_scope <= 2.2)
write.csv(res, file.path(results_dir(), "section1_floor.csv"), row.names = FALSE)

tab <- data.frame(
  f = res$order, pn = res$pn, xn = format(res$xn, scientific = FALSE, big.mark = ","),
  routine = fmt_time(res$routine_s), floor = fmt_time(res$floor_s),
  "routine/floor" = sprintf("%.3f ±%.0f%%", res$ratio_floor, 100 * res$spread_floor),
  scope = ifelse(is.na(res$scope_s), "", fmt_time(res$scope_s)),
  "floor/scope" = ifelse(is.na(res$scope_s), "", sprintf("%.2f", res$floor_s / res$scope_s)),
  "routine/scope" = ifelse(is.na(res$ratio_scope), "", sprintf("%.2f ±%.0f%%", res$ratio_scope, 100 * res$spread_scope)),
  "by name" = ifelse(is.na(res$by_name_s), "", fmt_time(res$by_name_s)),
  target = ifelse(res$xn >= 1e3, "<= 1.15 floor", "<= 2.2 scope"),
  met = ifelse(res$met, "yes", "NO"), check.names = FALSE)
print_table(tab, "Section 1: the routine against its floor (d density, p distribution function)")
cat(machine_line(), "\n")
