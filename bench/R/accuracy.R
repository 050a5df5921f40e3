# accuracy.R: the table of what the extended precision buys, from the CSV
# that bench/cpp/accuracy prints.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
a <- utils::read.csv(args[1], stringsAsFactors = FALSE)
w <- stats::reshape(a, idvar = c("case", "pn", "bound", "order"), timevar = "method", direction = "wide")
names(w) <- sub("^error\\.", "", names(w))
w <- w[order(w$order, w$bound), ]
write.csv(w, file.path(results_dir(), "section2_accuracy.csv"), row.names = FALSE)

tab <- data.frame(f = w$order, case = w$case, "bound (digits)" = sprintf("%.1f", w$bound),
                  routine = sprintf("%.2g", w$routine), "sums in double" = sprintf("%.2g", w$double),
                  "all in double" = sprintf("%.2g", w$closed),
                  "gain" = sprintf("%.1fx", w$closed / w$routine), check.names = FALSE)
print_table(tab, paste("Section 2: accuracy, max |error| / max |value| over 1000 points in (0, 20) against a",
                       "256-bit evaluation with exact weights (routine: extended precision; sums in double:",
                       "the routine's weights, exp in double; all in double: weights and sums in double)"))
