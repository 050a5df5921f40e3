# plot.R: one log-log plot per section from the CSV files in bench/results
# (base graphics).
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
out <- results_dir()
have_file <- function(f) file.exists(file.path(out, f))
read <- function(f) utils::read.csv(file.path(out, f), stringsAsFactors = FALSE)
png_open <- function(f, w = 1000, h = 480) grDevices::png(file.path(out, f), width = w, height = h, res = 96)
cols <- c(`2` = "#1b9e77", `8` = "#d95f02", `32` = "#7570b3")

# Time over points, one panel per order, a colour per pn; lty names the series.
panels <- function(d, series, ltys, title, ylab = "seconds per call") {
  op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.5, 2.5, 1))
  on.exit(graphics::par(op))
  for (o in c("d", "p")) {
    s <- d[d$order == o, ]
    y <- unlist(s[series]); y <- y[is.finite(y) & y > 0]
    graphics::plot(NA, log = "xy", xlim = range(s$xn), ylim = range(y),
                   xlab = "points (xn)", ylab = ylab,
                   main = sprintf("%s: %s", title, c(d = "density", p = "distribution function")[o]))
    for (pn in unique(s$pn)) for (i in seq_along(series)) {
      z <- s[s$pn == pn & is.finite(s[[series[i]]]), ]
      graphics::lines(z$xn, z[[series[i]]], col = cols[as.character(pn)], lty = ltys[i], lwd = 2, type = "o", pch = i)
    }
    graphics::legend("topleft", bty = "n", cex = 0.8,
                     legend = c(paste("pn =", unique(s$pn)), names(series)),
                     col = c(cols[as.character(unique(s$pn))], rep("black", length(series))),
                     lty = c(rep(1, length(unique(s$pn))), ltys), pch = c(rep(NA, length(unique(s$pn))), seq_along(series)))
  }
}

if (have_file("section1_floor.csv")) {
  d <- read("section1_floor.csv")
  png_open("section1_floor.png")
  panels(d, c(routine = "routine_s", floor = "floor_s"), c(1, 2), "routine and floor")
  invisible(grDevices::dev.off())
}
if (have_file("section2_peers.csv")) {
  d <- read("section2_peers.csv")
  series <- c(routine = "routine_s", floor = "floor_s", "actuar (matrix exponential)" = "actuar_s",
              "closed form in R (double)" = "closed_s")
  scol <- c("#d95f02", "#444444", "#7570b3", "#1b9e77")
  png_open("section2_peers.png", w = 1200, h = 760)
  op <- graphics::par(mfrow = c(2, 3), mar = c(4.2, 4.5, 2.5, 1))
  for (o in c("d", "p")) for (pn in sort(unique(d$pn))) {
    s <- d[d$order == o & d$pn == pn, ]
    y <- unlist(s[series]); y <- y[is.finite(y) & y > 0]
    graphics::plot(NA, log = "xy", xlim = range(s$xn), ylim = range(y), xlab = "points (xn)",
                   ylab = "seconds per call",
                   main = sprintf("%s, pn = %d", c(d = "density", p = "distribution function")[o], pn))
    for (i in seq_along(series)) {
      z <- s[is.finite(s[[series[i]]]), ]
      graphics::lines(z$xn, z[[series[i]]], col = scol[i], lty = i, lwd = 2, type = "o", pch = i)
    }
    graphics::legend("topleft", bty = "n", cex = 0.8, legend = names(series), col = scol,
                     lty = seq_along(series), pch = seq_along(series))
  }
  graphics::par(op)
  invisible(grDevices::dev.off())
}
if (have_file("section3_rinterface.csv")) {
  d <- read("section3_rinterface.csv")
  d$order <- ifelse(d$fun == "dcox", "d", "p")
  png_open("section3_rinterface.png")
  panels(d, c("dcox/pcox" = "r_s", "bare .Call" = "bare_s"), c(1, 2), "R function")
  invisible(grDevices::dev.off())
}
if (have_file("section4_mpfr.csv")) {
  d <- read("section4_mpfr.csv")
  png_open("section4_mpfr.png", w = 1200)
  op <- graphics::par(mfrow = c(1, 3), mar = c(4.2, 4.5, 2.5, 1))
  for (o in unique(d$op)) {
    s <- d[d$op == o, ]
    graphics::plot(NA, log = "xy", xlim = range(s$P), ylim = range(c(s$sorvane_s, s$mpfr_s)),
                   xlab = "P (base-256 digits; 8P bits)", ylab = "seconds per call (CPU)",
                   main = sprintf("%s and %s", o, s$mpfr[1]))
    graphics::lines(s$P, s$sorvane_s, type = "o", lwd = 2, col = "#d95f02", pch = 1)
    graphics::lines(s$P, s$mpfr_s, type = "o", lwd = 2, col = "#1b9e77", pch = 2, lty = 2)
    graphics::text(s$P, s$sorvane_s, sprintf("%.0fx", s$ratio), pos = 3, cex = 0.8)
    graphics::legend("topleft", bty = "n", legend = c(o, s$mpfr[1]), col = c("#d95f02", "#1b9e77"),
                     lty = c(1, 2), pch = 1:2)
  }
  graphics::par(op)
  invisible(grDevices::dev.off())
}
if (have_file("section5_probe.csv")) {
  d <- read("section5_probe.csv")
  png_open("section5_probe.png", w = 640)
  graphics::par(mar = c(4.2, 4.5, 2.5, 1))
  y <- c(d$probe_s, d$eval10_d_s, d$drive10_s)
  graphics::plot(NA, log = "xy", xlim = range(d$pn), ylim = range(y), xlab = "phases (pn)",
                 ylab = "seconds per call (CPU)", main = "the probe beside 10 points")
  graphics::lines(d$pn, d$drive10_s, type = "o", lwd = 2, col = "#7570b3", pch = 3)
  graphics::lines(d$pn, d$eval10_d_s, type = "o", lwd = 2, col = "#d95f02", pch = 1)
  graphics::lines(d$pn, d$probe_s, type = "o", lwd = 2, col = "#1b9e77", pch = 2, lty = 2)
  graphics::legend("topleft", bty = "n", legend = c("driver, 10 points", "density, 10 points", "probe"),
                   col = c("#7570b3", "#d95f02", "#1b9e77"), lty = c(1, 1, 2), pch = c(3, 1, 2))
  invisible(grDevices::dev.off())
}
