# readme.R: the README's "Performance" tables in Markdown, from the CSV files
# of the latest run, into bench/results/performance.md.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
out <- results_dir()
read <- function(f) if (file.exists(file.path(out, f))) utils::read.csv(file.path(out, f), stringsAsFactors = FALSE)
md <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---:", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
num <- function(x) format(x, scientific = FALSE, big.mark = ",", trim = TRUE)
lines <- character(0)
add <- function(...) lines <<- c(lines, ...)

s1 <- read("section1_floor.csv")
if (!is.null(s1)) {
  add("**1. The routine against its floor** (routine / floor; for one point, routine / a",
      "function that only opens the random-number scope; target 1.15 and 2.2)", "")
  t <- data.frame(pn = s1$pn, xn = num(s1$xn), f = s1$order,
                  routine = fmt_time(s1$routine_s), floor = fmt_time(s1$floor_s),
                  ratio = ifelse(s1$xn == 1, sprintf("%.2f × scope (floor %.2f × scope)", s1$ratio_scope, s1$floor_s / s1$scope_s),
                                 sprintf("%.3f", s1$ratio_floor)),
                  met = ifelse(s1$met, "yes", "**no**"))
  add(md(t[order(t$pn, s1$xn, t$f), ]), "")
}
s2 <- read("section2_peers.csv")
if (!is.null(s2)) {
  add("**2. Against actuar's `dphtype`/`pphtype` and a plain R closed form in double**", "")
  k <- s2[s2$xn %in% c(1e3, 1e6), ]
  t <- data.frame(f = k$order, pn = k$pn, xn = num(k$xn), routine = fmt_time(k$routine_s),
                  actuar = ifelse(is.na(k$actuar_s), "", fmt_time(k$actuar_s)),
                  "closed form" = fmt_time(k$closed_s),
                  "actuar / routine" = ifelse(is.na(k$actuar_over_routine), "", sprintf("%.1f", k$actuar_over_routine)),
                  "actuar / floor" = ifelse(is.na(k$actuar_over_floor), "", sprintf("%.1f", k$actuar_over_floor)),
                  "routine / closed" = sprintf("%.1f", k$routine_over_closed),
                  "floor / closed" = sprintf("%.1f", k$floor_over_closed), check.names = FALSE)
  add(md(t), "")
}
ac <- read("section2_accuracy.csv")
if (!is.null(ac)) {
  add("**Accuracy** (max |error| / max |value| at 1000 points against a 256-bit evaluation with",
      "exact weights; the routine in extended precision, the same weights with the sums in",
      "double, and weights and sums in double)", "")
  ac <- ac[ac$order == "d", ]
  t <- data.frame(Coxian = ac$case, "bound (digits)" = sprintf("%.1f", ac$bound),
                  routine = sprintf("%.1e", ac$routine), "sums in double" = sprintf("%.1e", ac$double),
                  "all in double" = sprintf("%.1e", ac$closed), check.names = FALSE)
  add(md(t), "")
}
s3 <- read("section3_rinterface.csv")
if (!is.null(s3)) {
  add("**3. `dcox`/`pcox` against the bare `.Call`** (target 3 on one x, 1.05 on 10⁶)", "")
  k <- s3[s3$xn %in% c(1, 1e6), ]
  t <- data.frame(fun = k$fun, pn = k$pn, xn = num(k$xn), "R function" = fmt_time(k$r_s),
                  "bare call" = fmt_time(k$bare_s), ratio = sprintf("%.3f", k$ratio),
                  met = ifelse(k$met, "yes", "**no**"), check.names = FALSE)
  add(md(t), "")
}
s4 <- read("section4_mpfr.csv")
g4 <- read("section4_growth.csv")
if (!is.null(s4)) {
  add("**4. The arithmetic against MPFR** at 8P bits (CPU time; ratio sorvane / MPFR)", "")
  t <- data.frame(op = paste(s4$op, "/", s4$mpfr), P = s4$P, sorvane = fmt_time(s4$sorvane_s),
                  MPFR = fmt_time(s4$mpfr_s), ratio = sprintf("%.1f", s4$ratio),
                  target = ifelse(is.na(s4$target), "", sprintf("%g", s4$target)),
                  met = ifelse(is.na(s4$met), "", ifelse(s4$met, "yes", "**no**")))
  add(md(t), "")
  if (!is.null(g4)) {
    fit <- do.call(rbind, lapply(split(g4, g4$fun), function(d) d[which.max(d$to - d$from), ]))
    add("Growth exponents (slope of log time over log P, P from 200 up; n log n on the transform",
        "lengths predicts about 1.06):", "")
    add(md(data.frame(fun = fit$fun, P = sprintf("%d to %d", fit$from, fit$to), exponent = sprintf("%.2f", fit$slope))), "")
  }
}
s5 <- read("section5_probe.csv")
if (!is.null(s5)) {
  add("**5. The probe** beside the evaluation of ten points (CPU time)", "")
  t <- data.frame(pn = s5$pn, probe = fmt_time(s5$probe_s), "density, 10 points" = fmt_time(s5$eval10_d_s),
                  "probe / evaluation" = sprintf("%.1f %%", 100 * s5$probe_over_eval10),
                  "probe / whole call" = sprintf("%.1f %%", 100 * s5$probe_share_drive10), check.names = FALSE)
  add(md(t), "")
}
s7 <- read("section7_fits.csv")
if (!is.null(s7)) {
  add("**7. Fitting** beside matrixdist (200 EM steps) and mapfit (its defaults; no censoring): seconds",
      "per fit and the log-likelihood reached, all evaluated by the exact method", "")
  ll <- function(x) ifelse(is.na(x), "", sprintf("%.3f", x))
  sec <- function(x) ifelse(is.na(x), "", sprintf("%.3f", x))
  ratio <- function(x) ifelse(is.na(x), "", sprintf("%.1f", x))
  t <- data.frame(data = s7$data, pn = s7$pn, "fitcox s" = sec(s7$fitcox_s), "fitcox logLik" = ll(s7$fitcox_loglik),
                  "matrixdist s" = sec(s7$matrixdist_s), "matrixdist logLik" = ll(s7$matrixdist_loglik),
                  "mapfit s" = sec(s7$mapfit_s), "mapfit logLik" = ll(s7$mapfit_loglik),
                  "reached best" = ifelse(s7$reached, "yes", "**no**"),
                  "× matrixdist" = ratio(s7$speedup_matrixdist), "× mapfit" = ratio(s7$speedup_mapfit),
                  check.names = FALSE)
  add(md(t), "")
}
t7 <- read("section7_threads.csv")
if (!is.null(t7)) {
  add(md(data.frame(what = t7$what, threads = t7$threads, seconds = sprintf("%.3f", t7$seconds),
                    "speed-up" = sprintf("%.2f", t7$speedup), check.names = FALSE)), "")
}
m8 <- read("section8_maximum.csv")
if (!is.null(m8)) {
  add("**8. The maximum**: sizes 4, 8 and 16 (all sizes in section8.txt); every log-likelihood by the",
      "exact method from the fitted parameters", "")
  f3 <- function(v) ifelse(is.na(v), "", sprintf("%.3f", v))
  st <- function(s, status) ifelse(is.na(status), "", ifelse(status == "ok", f3(s), status))
  m <- m8[m8$pn %in% c(4, 8, 16), ]
  peer <- function(v) ifelse(is.na(v), -Inf, v)
  best <- pmax(peer(m$matrixdist_loglik), peer(m$mapfit_loglik))
  t <- data.frame(data = m$data, pn = m$pn, "fitcox s" = st(m$fitcox_s, m$fitcox_status),
                  "fitcox logLik" = f3(m$fitcox_loglik),
                  "matrixdist s" = st(m$matrixdist_s, m$matrixdist_status),
                  "matrixdist logLik" = f3(m$matrixdist_loglik),
                  "mapfit s" = st(m$mapfit_s, m$mapfit_status), "mapfit logLik" = f3(m$mapfit_loglik),
                  "fitcox − best peer" = sprintf("%+.3f", m$fitcox_loglik - best),
                  "fitcox s / faster peer's" = ifelse(is.na(m$ratio_fitcox_faster_peer), "",
                                                      sprintf("%.2f", m$ratio_fitcox_faster_peer)),
                  check.names = FALSE)
  add(md(t), "")
}
d8 <- read("section8_dist.csv")
if (!is.null(d8)) {
  d <- d8[d8$pn %in% c(4, 8, 16), ]
  e <- function(v) ifelse(is.na(v), "", sprintf("%.1e", v))
  st <- function(s, status) ifelse(is.na(status), "", ifelse(status == "ok", sprintf("%.3f", s), status))
  moments <- function(a, b, c) ifelse(is.na(a), "", paste(e(a), e(b), e(c), sep = ", "))
  add(md(data.frame(density = d$dist, pn = d$pn,
                    "fitcox_dist s" = st(d$fitcox_dist_s, d$fitcox_dist_status), KL = e(d$fitcox_dist_kl),
                    "moments 1–3 rel. error" = moments(d$fitcox_dist_m1, d$fitcox_dist_m2, d$fitcox_dist_m3),
                    "mapfit s" = st(d$mapfit_s, d$mapfit_status), "KL " = e(d$mapfit_kl),
                    "moments 1–3 rel. error " = moments(d$mapfit_m1, d$mapfit_m2, d$mapfit_m3),
                    check.names = FALSE)), "")
}
s8 <- read("section8_speed.csv")
if (!is.null(s8)) {
  v <- ifelse(s8$status == "ok", sprintf("%.2f", s8$seconds), s8$status)
  w <- reshape(data.frame(n = num(s8$n), pn = paste("pn", s8$pn), v = v, stringsAsFactors = FALSE),
               idvar = "n", timevar = "pn", direction = "wide")
  names(w) <- sub("^v[.]", "", names(w))
  add(md(w), "")
}
r9 <- read("section9_regression.csv")
if (!is.null(r9)) {
  add("**9. Regression** on two covariates, about 30 % censored: seconds per fit and the log-likelihood,",
      "every one by the exact method from the fitted baseline and coefficients (flexsurvreg with",
      "`flexsurv_coxian(pn)`, covariates on its location; matrixdist's `reg()` from a Coxian structure;",
      "neither fits PH on a Coxian)", "")
  f3 <- function(v) ifelse(is.na(v), "", sprintf("%.3f", v))
  st <- function(s, status) ifelse(is.na(status) | status == "", "", ifelse(status == "ok", f3(s), status))
  peer <- function(v) ifelse(is.na(v), -Inf, v)
  best <- pmax(peer(r9$flexsurv_loglik), peer(r9$matrixdist_loglik))
  add(md(data.frame(model = toupper(r9$model), pn = r9$pn, n = num(r9$n),
                    "fitcox s" = st(r9$fitcox_s, r9$fitcox_status), "fitcox logLik" = f3(r9$fitcox_loglik),
                    "flexsurv s" = st(r9$flexsurv_s, r9$flexsurv_status),
                    "flexsurv logLik" = f3(r9$flexsurv_loglik),
                    "matrixdist s" = st(r9$matrixdist_s, r9$matrixdist_status),
                    "matrixdist logLik" = f3(r9$matrixdist_loglik),
                    "fitcox − best peer" = ifelse(is.finite(best) & !is.na(r9$fitcox_loglik), sprintf("%+.3f", r9$fitcox_loglik - best), ""),
                    check.names = FALSE)), "")
}
writeLines(lines, file.path(out, "performance.md"))
