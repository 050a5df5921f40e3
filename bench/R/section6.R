# section6.R: dcox/pcox with method "exact" beside method "closed" and beside
# the phase-type functions of mapfit, actuar and matrixdist, all on one core
# in one run:
#   speed     ns per point at 10^3 to 10^5 points, pn 2 to 512
#   set-up    one point with a new parameter set on every call
#   accuracy  relative errors against references computed here with Rmpfr
# The peers come from a private library (BENCH_PEERS_LIB, which run.sh fills
# from CRAN); a peer that is not there is left out and said so.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
use_peers()
load_floor()  # clock_ns()

peers <- c(mapfit = have("mapfit"), actuar = have("actuar"), matrixdist = have("matrixdist"))
if (!have("Rmpfr"))
  cat("\nSection 6: Rmpfr is missing: the accuracy part is skipped\n")

# Until dcox/pcox take a method, the package's only method is the closed form.
has_method <- "method" %in% names(formals(dcox))
methods_here <- if (has_method) c("exact", "closed") else "closed"
# (method is forced at once: the closures are made in loops over the methods.)
d_method <- function(method) {
  force(method)
  if (has_method) function(x, prob, rate) dcox(x, prob, rate, method = method)
  else function(x, prob, rate) dcox(x, prob, rate)
}
p_method <- function(method) {
  force(method)
  if (has_method)
    function(q, prob, rate, lower.tail = TRUE, log.p = FALSE)
      pcox(q, prob, rate, lower.tail = lower.tail, log.p = log.p, method = method)
  else
    function(q, prob, rate, lower.tail = TRUE, log.p = FALSE)
      pcox(q, prob, rate, lower.tail = lower.tail, log.p = log.p)
}

# The Coxian as a phase-type distribution for the peers: start in phase 1,
# sub-generator with -rate on the diagonal and rate[k] times the probability
# of going on once phase k is reached above it, exit rates rate[k] times the
# probability of ending there.
as_phase_type <- function(prob, rate) {
  n <- length(rate)
  reach <- rev(cumsum(rev(prob)))
  stop_k <- ifelse(reach > 0, prob / reach, 1)
  stop_k[n] <- 1
  S <- diag(-rate, n)
  if (n > 1)
    S[cbind(1:(n - 1), 2:n)] <- rate[-n] * (1 - stop_k[-n])
  list(alpha = c(1, rep(0, n - 1)), S = S, exit = rate * stop_k)
}

# The peers' density, lower and upper distribution function and log of the
# upper tail for one Coxian, as functions of x; built once per Coxian so that
# the timings hold the evaluation only.
peer_functions <- function(prob, rate) {
  ph <- as_phase_type(prob, rate)
  out <- list()
  if (peers[["mapfit"]]) {
    mf <- mapfit::ph(alpha = ph$alpha, Q = ph$S, xi = ph$exit)
    out$mapfit <- list(
      d = function(x) mapfit::dphase(x, mf),
      p = function(x) mapfit::pphase(x, mf),
      s = function(x) mapfit::pphase(x, mf, lower.tail = FALSE),
      logs = function(x) mapfit::pphase(x, mf, lower.tail = FALSE, log.p = TRUE))
  }
  if (peers[["actuar"]]) {
    out$actuar <- list(
      d = function(x) actuar::dphtype(x, ph$alpha, ph$S),
      p = function(x) actuar::pphtype(x, ph$alpha, ph$S),
      s = function(x) actuar::pphtype(x, ph$alpha, ph$S, lower.tail = FALSE),
      logs = function(x) actuar::pphtype(x, ph$alpha, ph$S, lower.tail = FALSE, log.p = TRUE))
  }
  if (peers[["matrixdist"]]) {
    md <- matrixdist::ph(alpha = ph$alpha, S = ph$S)
    out$matrixdist <- list(
      d = function(x) matrixdist::dens(md, x),
      p = function(x) matrixdist::cdf(md, x),
      s = function(x) matrixdist::cdf(md, x, lower.tail = FALSE),
      logs = function(x) log(matrixdist::cdf(md, x, lower.tail = FALSE)))  # no log scale
  }
  out
}

own_functions <- function(prob, rate) {
  out <- list()
  for (method in methods_here) local({
    d <- d_method(method); p <- p_method(method)
    out[[method]] <<- list(
      d = function(x) d(x, prob, rate),
      p = function(x) p(x, prob, rate),
      s = function(x) p(x, prob, rate, lower.tail = FALSE),
      logs = function(x) p(x, prob, rate, lower.tail = FALSE, log.p = TRUE))
  })
  out
}

# The message of an error, or NULL.
refusal <- function(f) {
  tryCatch({ f(); NULL }, error = function(e) conditionMessage(e))
}

loadavg <- function() trimws(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "))
cat("\nSection 6: methods", paste(methods_here, collapse = ", "),
    if (!has_method) "(dcox/pcox take no method yet: 'closed' is the package's dcox/pcox)",
    "; peers:", paste(names(peers)[peers], collapse = ", "),
    if (any(!peers)) paste("; absent:", paste(names(peers)[!peers], collapse = ", ")), "\n")
# BENCH_S6_PARTS="speed setup accuracy" (the default) or a part of it.
parts <- strsplit(Sys.getenv("BENCH_S6_PARTS", "speed setup accuracy"), "[ ,]+")[[1]]
part <- function(p) p %in% parts
cat("load average at the start:", loadavg(), "\n")

# ---------------------------------------------------------------------------
# 1. Speed

# Rates from 4 down to 1, geometric (the README's 4, 2, 1.5 continued), equal
# stopping probabilities. At pn 32 and above their neighbours are less than
# 5 % apart, which the closed form refuses; the family with rates 4 * 0.8^(k-1)
# keeps them 25 % apart and is what the closed form still takes at pn 32.
family_geo <- function(pn) list(prob = rep(1 / pn, pn), rate = if (pn == 1) 4 else 4^(1 - (seq_len(pn) - 1) / (pn - 1)))
family_wide <- function(pn) list(prob = rep(1 / pn, pn), rate = 4 * 0.8^(seq_len(pn) - 1))

# Points spread over the distribution: 80 % uniform on the body (0 to three
# means), 10 % in the lower tail (1e-5 to 0.1 of the mean, log-uniform), 10 %
# in the upper tail (3 to 12 means); the same for a given xn and Coxian.
spread_points <- function(xn, cx) {
  m <- mcox(1, cx$prob, cx$rate)
  set.seed(20261222 + xn)
  u <- runif(xn)
  body <- runif(xn, 0, 3 * m)
  low <- m * 10^runif(xn, -5, -1)
  up <- m * runif(xn, 3, 12)
  ifelse(u < 0.8, body, ifelse(u < 0.9, low, up))
}

budget <- as.numeric(Sys.getenv("BENCH_S6_BUDGET", if (quick) "0.3" else "1.5"))  # seconds per call
xns <- if (quick) c(1e3, 1e4) else c(1e3, 1e4, 1e5)

# Tables: a status other than "ok" shows as its first word; a ratio with the
# relative half-interquartile range of its per-round values.
show_status <- function(s) ifelse(s == "ok", "", sub(":.*$", "", s))
ratio_text <- function(r, sp, invert = FALSE) {
  v <- if (invert) 1 / r else r
  ifelse(is.na(r), "", ifelse(is.na(sp), sprintf("~%.3g est.", v), sprintf("%.3g ±%.0f%%", v, 100 * sp)))
}
ns_text <- function(sp) {
  ifelse(!is.na(sp$ns_per_point), sprintf("%.0f", sp$ns_per_point),
  ifelse(!is.na(sp$predicted_s), sprintf("~%.3g est.", sp$predicted_s / sp$xn * 1e9), show_status(sp$status)))
}
met_text <- function(met, est, goal) {
  ifelse(is.na(met), ifelse(is.na(goal) | goal == "", "", "n/a"),
         paste0(ifelse(met, "yes", "NO"), ifelse(est, " (est.)", "")))
}
speed_table <- function(sp) {
  data.frame(
    Coxian = sp$family, pn = sp$pn, xn = format(sp$xn, scientific = FALSE, big.mark = ","),
    f = sp$fun, impl = sp$impl,
    "ns/point" = ns_text(sp),
    noise = ifelse(is.na(sp$noise), "", sprintf("±%.0f%%", 100 * sp$noise)),
    "vs exact" = ifelse(sp$impl == "closed", ratio_text(sp$over_exact, sp$over_exact_spread, TRUE),
                        ratio_text(sp$over_exact, sp$over_exact_spread)),
    goal = ifelse(is.na(sp$goal), "", sp$goal),
    met = met_text(sp$met, sp$ratio_estimated, sp$goal), check.names = FALSE)
}
# One row per Coxian and xn: ns per point of both methods, and the ratios
# exact / closed and peer / exact, with the goals that apply to the row.
speed_wide <- function(sp) {
  key <- unique(sp[, c("family", "pn", "xn")])
  cell <- function(k, im, fn, what) {
    r <- sp[sp$family == k$family & sp$pn == k$pn & sp$xn == k$xn & sp$impl == im & sp$fun == fn, ]
    if (!nrow(r)) return("")
    if (what == "ns") return(ns_text(r))
    if (r$status != "ok" && is.na(r$over_exact)) return(if (grepl("^over budget", r$status)) "over budget" else show_status(r$status))
    ratio_text(r$over_exact, r$over_exact_spread, invert = im == "closed")
  }
  goals <- function(k) {
    r <- sp[sp$family == k$family & sp$pn == k$pn & sp$xn == k$xn & !is.na(sp$goal), ]
    if (!nrow(r)) return("")
    g <- unique(r$goal)
    paste(vapply(g, function(one) {
      m <- r$met[r$goal == one]
      e <- if (any(r$ratio_estimated[r$goal == one])) " (est.)" else ""
      sprintf("%s: %s%s", one, if (all(is.na(m))) "n/a" else if (all(m, na.rm = TRUE)) "met" else "**missed**", e)
    }, ""), collapse = "; ")
  }
  rows <- lapply(seq_len(nrow(key)), function(i) {
    k <- key[i, ]
    data.frame(Coxian = k$family, pn = k$pn, xn = format(k$xn, big.mark = ",", scientific = FALSE),
               "exact d" = cell(k, "exact", "d", "ns"), "closed d" = cell(k, "closed", "d", "ns"),
               "exact p" = cell(k, "exact", "p", "ns"), "closed p" = cell(k, "closed", "p", "ns"),
               "exact/closed d" = cell(k, "closed", "d", "r"), "exact/closed p" = cell(k, "closed", "p", "r"),
               "mapfit/exact" = cell(k, "mapfit", "d", "r"), "actuar/exact" = cell(k, "actuar", "d", "r"),
               "matrixdist/exact" = cell(k, "matrixdist", "d", "r"), goals = goals(k), check.names = FALSE)
  })
  do.call(rbind, rows)
}
setup_table <- function(s) data.frame(
  Coxian = s$family, pn = s$pn, method = s$method,
  "new set each call" = ifelse(is.na(s$fresh_s), show_status(s$status), fmt_time(s$fresh_s)),
  "same set" = ifelse(is.na(s$same_s), "", fmt_time(s$same_s)),
  "a point among 1000" = ifelse(is.na(s$point_s), "", fmt_time(s$point_s)),
  "set-up (new set - a point - closure)" = ifelse(is.na(s$overhead_s), "", sprintf("%s ±%s", fmt_time(s$overhead_s), fmt_time(s$overhead_spread_s))),
  goal = s$goal, met = ifelse(is.na(s$met), ifelse(nzchar(s$goal), "n/a", ""), ifelse(s$met, "yes", "NO")),
  check.names = FALSE)

speed <- NULL
if (part("speed")) {
  cells <- rbind(
    data.frame(family = "geo 4..1", pn = c(2, 8, 32)),
    data.frame(family = "4*0.8^(k-1)", pn = 32),
    data.frame(family = "geo 4..1", pn = if (quick) 128 else c(128, 512)))

  # Seconds of one call of f on xn points, from a call on 1 point (the fixed
  # cost) and one on 10 points spread over x (the cost per point).
  predict_call <- function(f, x, xn) {
    tm <- function(xs) { t0 <- clock_ns(); f(xs); (clock_ns() - t0) * 1e-9 }
    t1 <- tm(x[1])
    if (t1 > budget) return(t1)
    xs <- x[unique(round(seq(1, length(x), length.out = 10)))]
    t10 <- tm(xs)
    t1 + max(t10 - t1, 0) / (length(xs) - 1) * (xn - 1)
  }

  speed_rows <- list()
  # The larger pn get 100 points as well, so that the slow ones still show.
  for (ci in seq_len(nrow(cells))) for (xn in c(if (cells$pn[ci] >= 128) 100, xns)) {
    fam <- cells$family[ci]; pn <- cells$pn[ci]
    cx <- if (fam == "geo 4..1") family_geo(pn) else family_wide(pn)
    x <- spread_points(xn, cx)
    own <- own_functions(cx$prob, cx$rate)
    peer <- peer_functions(cx$prob, cx$rate)
    # What is timed: both methods' density and distribution function, and the
    # peers' density.
    cand <- list()
    for (mth in names(own)) {
      cand[[paste0(mth, "_d")]] <- own[[mth]]$d
      cand[[paste0(mth, "_p")]] <- own[[mth]]$p
    }
    for (pr in names(peer)) cand[[paste0(pr, "_d")]] <- peer[[pr]]$d
    status <- setNames(rep("ok", length(cand)), names(cand))
    predicted <- setNames(rep(NA_real_, length(cand)), names(cand))
    for (nm in names(cand)) {
      why <- refusal(function() cand[[nm]](x[1:10]))
      if (!is.null(why)) { status[[nm]] <- paste("refused:", why); next }
      est <- predict_call(cand[[nm]], x, xn)
      if (est > budget) {
        status[[nm]] <- sprintf("over budget (about %.3g s a call)", est)
        predicted[[nm]] <- est
      }
    }
    if (!has_method) status[["exact_d"]] <- status[["exact_p"]] <- "absent: no method argument yet"
    for (pr in setdiff(names(peers), names(peer))) status[[paste0(pr, "_d")]] <- "absent: not installed"
    timed <- names(status)[status == "ok"]
    fs <- lapply(timed, function(nm) { f <- cand[[nm]]; function() f(x) })
    names(fs) <- timed
    m <- if (length(fs)) time_interleaved(fs) else NULL
    for (nm in names(status)) {
      ok <- nm %in% timed
      med <- if (ok) stats::median(m[, nm]) else NA_real_
      noise <- if (ok) diff(stats::quantile(m[, nm], c(0.25, 0.75), names = FALSE)) / 2 / med else NA_real_
      base <- if (grepl("_p$", nm)) "exact_p" else "exact_d"
      # A ratio with a side over budget takes that side's predicted time and
      # is marked as estimated.
      rel <- c(ratio = NA, spread = NA)
      estimated <- FALSE
      if (nm != base && base %in% names(status)) {
        if (ok && base %in% timed) {
          rel <- summarise_pair(m, nm, base)
        } else {
          t_a <- if (ok) med else predicted[nm][[1]]
          t_b <- if (base %in% timed) stats::median(m[, base]) else predicted[base][[1]]
          if (is.finite(t_a) && is.finite(t_b)) {
            rel <- c(ratio = t_a / t_b, spread = NA)
            estimated <- TRUE
          }
        }
      }
      speed_rows[[length(speed_rows) + 1]] <- data.frame(
        family = fam, pn = pn, xn = xn, impl = sub("_[dp]$", "", nm), fun = sub("^.*_", "", nm),
        status = status[[nm]], s_per_call = med, ns_per_point = med / xn * 1e9, noise = noise,
        predicted_s = unname(predicted[nm]), over_exact = rel[["ratio"]], over_exact_spread = rel[["spread"]],
        ratio_estimated = estimated, stringsAsFactors = FALSE)
    }
    ns <- vapply(names(status), function(nm) if (nm %in% timed) stats::median(m[, nm]) / xn * 1e9 else NA_real_, 1)
    cat(sprintf("  %-8s pn=%-3d xn=%-6g %s\n", fam, pn, xn,
                paste(names(ns), ifelse(is.na(ns), "-", sprintf("%.0f", ns)), collapse = ", ")))
  }
  speed <- do.call(rbind, speed_rows)

  # Goals on the ratios: exact / closed at most 1 at pn 2 and 0.5 at pn 8 and
  # 32; mapfit / exact at least 5 and actuar / exact at least 50 at pn 8. The
  # ratio is taken per round, so both sides see the same machine.
  speed$goal <- NA_character_
  speed$met <- NA
  set_goal <- function(sel, text, ok) {
    speed$goal[sel] <<- text
    speed$met[sel] <<- ok[sel]
  }
  inv <- 1 / speed$over_exact  # exact / closed for the closed rows
  set_goal(speed$impl == "closed" & speed$pn == 2, "exact <= 1x closed", inv <= 1)
  set_goal(speed$impl == "closed" & speed$pn %in% c(8, 32), "exact <= 0.5x closed", inv <= 0.5)
  set_goal(speed$impl == "mapfit" & speed$pn == 8, "mapfit >= 5x exact", speed$over_exact >= 5)
  set_goal(speed$impl == "actuar" & speed$pn == 8, "actuar >= 50x exact", speed$over_exact >= 50)
  write.csv(speed, file.path(results_dir(), "section6_speed.csv"), row.names = FALSE)

  print_table(speed_table(speed),
              "Section 6.1: speed, ns per point ('vs exact': exact / closed for closed, peer / exact for the peers)")
  print_table(speed_wide(speed), "Section 6.1: the same, one row per Coxian and xn (ns per point; ratios per round)")
  nz <- speed$noise[is.finite(speed$noise)]
  if (length(nz)) {
    worst <- speed[which.max(speed$noise), ]
    cat(sprintf("noise (half the interquartile range of a column's rounds, relative): median ±%.1f%%, largest ±%.0f%% (%s, pn %d, xn %g)\n",
                100 * stats::median(nz), 100 * max(nz), worst$impl, worst$pn, worst$xn))
  }
  cat("over budget: one call predicted above", budget, "s (BENCH_S6_BUDGET) from a 1- or 10-point call\n")
}

# ---------------------------------------------------------------------------
# 2. Set-up of a new parameter set: one point, the rates scaled by a factor
# that differs on every call (1 + i * 2^-40, i the call's number). The
# set-up is what such a call costs beyond its point: the call's time less a
# point's share of a call of 1000 points at the same x, and less the
# closure's own work (the count, the scaled rates, the call of a function
# that does nothing in place of the method's). The same call with
# the parameter set of the call before (the scaled rates are computed and
# dropped, so both closures do the same R work) shows what a method keeps
# from one call to the next: the closed method its precision check, the
# exact method nothing.

setup <- NULL
if (part("setup")) {
  setup_rows <- list()
  for (sc in list(list(pn = 8, family = "geo 4..1"), list(pn = 32, family = "4*0.8^(k-1)"),
                  list(pn = 32, family = "geo 4..1"))) {
    cx <- if (sc$family == "geo 4..1") family_geo(sc$pn) else family_wide(sc$pn)
    x1 <- mcox(1, cx$prob, cx$rate)
    prob <- cx$prob; rate <- cx$rate
    fs <- list()
    status <- c()
    for (mth in methods_here) local({
      d <- d_method(mth)
      i <- 0
      fresh <- function() { i <<- i + 1; d(x1, prob, rate * (1 + i * 2^-40)) }
      same <- function() { i <<- i + 1; r <- rate * (1 + i * 2^-40); d(x1, prob, rate) }
      x1000 <- rep(x1, 1000)
      points <- function() d(x1000, prob, rate)
      # the closures' own work, around a function that does nothing
      d0 <- function(x, prob, rate) NULL
      harness <- function() { i <<- i + 1; d0(x1, prob, rate * (1 + i * 2^-40)) }
      why <- refusal(fresh)
      if (is.null(why)) {
        fs[[paste0(mth, "_fresh")]] <<- fresh
        fs[[paste0(mth, "_same")]] <<- same
        fs[[paste0(mth, "_points")]] <<- points
        fs[[paste0(mth, "_harness")]] <<- harness
      } else {
        status[[mth]] <<- paste("refused:", why)
      }
    })
    m <- if (length(fs)) time_interleaved(fs) else NULL
    for (mth in c("exact", "closed")) {
      ok <- paste0(mth, "_fresh") %in% names(fs)
      st <- if (ok) "ok" else if (!has_method && mth == "exact") "absent: no method argument yet" else status[[mth]]
      fr <- if (ok) m[, paste0(mth, "_fresh")] else NA
      sa <- if (ok) m[, paste0(mth, "_same")] else NA
      pt <- if (ok) m[, paste0(mth, "_points")] / 1000 else NA
      hn <- if (ok) m[, paste0(mth, "_harness")] else NA
      over <- fr - pt - hn
      setup_rows[[length(setup_rows) + 1]] <- data.frame(
        family = sc$family, pn = sc$pn, method = mth, status = st,
        fresh_s = stats::median(fr), same_s = stats::median(sa), point_s = stats::median(pt),
        overhead_s = stats::median(over),
        overhead_spread_s = if (ok) diff(stats::quantile(over, c(0.25, 0.75), names = FALSE)) / 2 else NA,
        stringsAsFactors = FALSE)
    }
  }
  setup <- do.call(rbind, setup_rows)
  # Goals for the exact method: a new set costs at most 15 us beyond its
  # point at pn 8, at most 20 us at pn 32.
  setup$goal <- ifelse(setup$method != "exact", "",
                ifelse(setup$pn == 8, "set-up <= 15 us", "set-up <= 20 us"))
  setup$met <- ifelse(setup$method != "exact" | setup$status != "ok", NA,
               setup$overhead_s <= ifelse(setup$pn == 8, 15e-6, 20e-6))
  write.csv(setup, file.path(results_dir(), "section6_setup.csv"), row.names = FALSE)
  print_table(setup_table(setup), "Section 6.2: one point with a new parameter set on every call")
}

# ---------------------------------------------------------------------------
# 3. Accuracy against references computed here in MPFR.
#
# The reference is the closed form in 640 bits for distinct rates (the weights
# prod b_m / (b_m - b_j) cancel by about 24 digits for rates 1e-8 apart, a
# small part of the 190 digits carried) and the Erlang sums for equal rates.
# It is checked at part of the grid against uniformization in 256 bits, whose
# terms are all positive (no cancellation at all): the two must agree to 1e-40.

accuracy <- NULL
if (part("accuracy") && have("Rmpfr")) {
  suppressPackageStartupMessages(library(Rmpfr))
  M <- function(x, bits = 640) mpfr(x, bits)

  # S(x) = sum_j B_j exp(-b_j x), f(x) = sum_j b_j B_j exp(-b_j x), with
  # B_j = sum_{k >= j} prob_k prod_{m <= k, m != j} b_m / (b_m - b_j).
  # prob are taken over their exact sum, as the chain's stopping
  # probabilities prob_k / sum(prob[k:n]) take them (0.1 + 0.3 + 0.6 in
  # doubles is 1 + 2^-55).
  ref_closed <- function(prob, rate, x) {
    n <- length(rate)
    b <- M(rate); xm <- M(x)
    pm <- M(prob) / sum(M(prob))
    S <- M(rep(0, length(x))); f <- S
    for (j in seq_len(n)) {
      Bj <- M(0)
      for (k in j:n) {
        if (prob[k] == 0) next
        c_kj <- M(1)
        for (m in setdiff(seq_len(k), j)) c_kj <- c_kj * b[m] / (b[m] - b[j])
        Bj <- Bj + pm[k] * c_kj
      }
      e <- exp(-b[j] * xm)
      S <- S + Bj * e
      f <- f + b[j] * Bj * e
    }
    list(f = f, S = S, F = 1 - S)
  }
  # Erlang with k phases of rate l: S = exp(-l x) sum_{i < k} (l x)^i / i!.
  ref_erlang <- function(k, l, x) {
    lx <- M(l) * M(x)
    S <- M(rep(0, length(x))); term <- M(rep(1, length(x)))
    for (i in 0:(k - 1)) {
      S <- S + term
      if (i < k - 1) term <- term * lx / (i + 1)
    }
    e <- exp(-lx)
    list(f = M(l)^k * M(x)^(k - 1) / factorial(k - 1) * e, S = S * e, F = 1 - S * e)
  }
  # Uniformization at rate L = max(rate): f = sum_n Pois(n; L x) a_n,
  # S = sum_n Pois(n; L x) b_n, F = sum_n Pois(n; L x) c_n, where v_n is the
  # distribution over the phases after n steps of the chain I + S/L started in
  # phase 1, a_n = v_n . exit, b_n = v_n . 1, c_n = sum_{i < n} a_i / L. Each
  # phase's sequence over n is a first-order recurrence, done at once:
  # v_n[k] = d_k^n sum_{m <= n} x_m d_k^-m with x_m = u_(k-1) v_(m-1)[k-1].
  ref_uniform <- function(prob, rate, x, bits = 256) {
    n <- length(rate)
    pm <- M(prob, bits)
    reach <- rev(cumsum(rev(pm)))
    stop_k <- pm / reach
    stop_k[n] <- M(1, bits)
    L <- M(max(rate), bits)
    d <- 1 - M(rate, bits) / L
    u <- M(rate, bits) * (1 - stop_k) / L
    ex <- M(rate, bits) * stop_k
    lx_max <- max(rate) * max(x)
    N <- ceiling(lx_max + 40 * sqrt(lx_max) + 200)
    nn <- 0:N
    a <- M(rep(0, N + 1), bits); b <- a
    v <- NULL
    for (k in seq_len(n)) {
      if (k == 1) {
        v <- d[1]^M(nn, bits)
      } else {
        xk <- c(M(0, bits), (u[k - 1] * v)[-(N + 1)])
        v <- if (asNumeric(d[k]) == 0) xk else d[k]^M(nn, bits) * cumsum(xk / d[k]^M(nn, bits))
      }
      a <- a + ex[k] * v
      b <- b + v
    }
    cc <- c(M(0, bits), cumsum(a / L)[-(N + 1)])
    lg <- c(M(0, bits), cumsum(log(M(seq_len(N), bits))))
    out <- list(f = M(rep(0, length(x)), bits))
    out$S <- out$f; out$F <- out$f
    for (i in seq_along(x)) {
      lx <- L * M(x[i], bits)
      w <- exp(M(nn, bits) * log(lx) - lx - lg)
      # The terms after N: below Pois(N) r / (1 - r), r = L x / (N + 1),
      # times a_n <= L, b_n <= 1, c_n <= 1.
      r <- asNumeric(lx) / (N + 1)
      stopifnot(r < 0.9)
      out$f[i] <- sum(w * a); out$S[i] <- sum(w * b); out$F[i] <- sum(w * cc)
      tail_bound <- asNumeric(w[N + 1]) * r / (1 - r) * max(1, max(rate))
      stopifnot(tail_bound < 1e-45 * asNumeric(min(out$f[i], out$S[i], out$F[i])))
    }
    out
  }

  # The four Coxians. prob are multiples of 2^-20 that sum to 1 exactly, so
  # that every implementation sees the same distribution.
  dyadic <- function(p) { q <- round(p / sum(p) * 2^20) / 2^20; q[length(q)] <- 1 - sum(q[-length(q)]); q }
  set.seed(8)
  cases <- list(
    list(name = "README 3-phase", prob = c(0.1, 0.3, 0.6), rate = c(4, 2, 1.5)),
    list(name = "Erlang-5", prob = c(0, 0, 0, 0, 1), rate = rep(5, 5), erlang = TRUE),
    list(name = "cluster, gap 1e-8", prob = dyadic(c(0.1, 0.2, 0.3, 0.4)), rate = 1 + 1e-8 * (0:3)),
    list(name = "random 8-phase", prob = dyadic(runif(8)), rate = round(runif(8, 0.5, 4), 3)))
  # README's prob 0.1, 0.3, 0.6 are not dyadic; their double values are the
  # distribution, and the reference takes them as they are (their sum in
  # double is 1 exactly in either order).
  stopifnot(sum(cases[[1]]$prob) == 1, sum(rev(cases[[1]]$prob)) == 1)

  acc_rows <- list()
  for (cs in cases) {
    ref_at <- function(x) if (isTRUE(cs$erlang)) ref_erlang(5, cs$rate[1], x) else ref_closed(cs$prob, cs$rate, x)
    mu <- mcox(1, cs$prob, cs$rate)
    slow <- min(cs$rate)
    lower <- mu * 10^(-6:-1)
    body <- mu * seq(0.05, 4, length.out = 40)
    far <- exp(seq(log(4 * mu), log(2300 / slow), length.out = 60))
    ref_far <- ref_at(far)
    S_far <- asNumeric(log(ref_far$S))
    upper <- far[S_far > log(1e-290)]
    deep <- far[S_far < log(1e-310)]
    grid <- c(lower, body, upper, deep)
    part <- rep(c("lower", "body", "upper", "deep"), c(length(lower), length(body), length(upper), length(deep)))
    ref <- ref_at(grid)
    # The reference against uniformization, at the lower tail, the body and
    # the upper tail down to S = 1e-40 or so.
    chk <- c(lower[c(1, 4)], body[c(1, 10, 20, 40)], upper[asNumeric(ref_at(upper)$S) > 1e-40])
    chk <- chk[max(cs$rate) * chk < 1500]
    ru <- ref_uniform(cs$prob, cs$rate, chk)
    rc <- ref_at(chk)
    agree <- max(vapply(c("f", "S", "F"), function(k)
      max(asNumeric(abs(mpfr(ru[[k]], 640) - rc[[k]]) / rc[[k]])), 1))
    cat(sprintf("  %-18s reference: closed form and uniformization agree to %.1e at %d points\n",
                cs$name, agree, length(chk)))
    stopifnot(agree < 1e-40)

    logS <- log(ref$S)
    rel <- function(y, r, sel) {
      if (!any(sel)) return(NA_real_)
      y <- y[sel]; r <- r[sel]
      e <- rep(Inf, length(y))
      ok <- is.finite(y)
      if (any(ok)) e[ok] <- asNumeric(abs(mpfr(y[ok], 640) - r[ok]) / abs(r[ok]))
      max(e)
    }
    impls <- c(own_functions(cs$prob, cs$rate), peer_functions(cs$prob, cs$rate))
    for (nm in c("exact", "closed", names(peers))) {
      f <- impls[[nm]]
      row <- data.frame(case = cs$name, impl = nm, status = "ok", f = NA_real_, F_lower = NA_real_,
                        S_upper = NA_real_, logS_deep = NA_real_, logS_deep_abs = NA_real_, stringsAsFactors = FALSE)
      if (is.null(f)) {
        row$status <- if (nm == "exact") "absent: no method argument yet" else "absent: not installed"
      } else {
        why <- refusal(function() f$d(grid))
        if (!is.null(why)) {
          row$status <- paste("refused:", why)
        } else {
          y <- list(d = f$d(grid), p = f$p(grid), s = f$s(grid), logs = f$logs(grid))
          ins <- part %in% c("lower", "body", "upper")
          row$f <- rel(y$d, ref$f, ins)
          row$F_lower <- rel(y$p, ref$F, part %in% c("lower", "body"))
          row$S_upper <- rel(y$s, ref$S, part %in% c("body", "upper"))
          row$logS_deep <- rel(y$logs, logS, part == "deep")
          dl <- part == "deep"
          if (any(dl)) {
            e <- rep(Inf, sum(dl)); ok <- is.finite(y$logs[dl])
            if (any(ok)) e[ok] <- asNumeric(abs(mpfr(y$logs[dl][ok], 640) - logS[dl][ok]))
            row$logS_deep_abs <- max(e)
          }
        }
      }
      acc_rows[[length(acc_rows) + 1]] <- row
    }
    cat(sprintf("  %-18s grid: %d lower, %d body, %d upper (S down to %.0e), %d deep (log S %.0f to %.0f)\n",
                cs$name, length(lower), length(body), length(upper),
                if (length(upper)) min(asNumeric(ref$S[part == "upper"])) else NA, length(deep),
                if (length(deep)) max(asNumeric(logS[part == "deep"])) else NA,
                if (length(deep)) min(asNumeric(logS[part == "deep"])) else NA))
  }
  accuracy <- do.call(rbind, acc_rows)
  write.csv(accuracy, file.path(results_dir(), "section6_accuracy.csv"), row.names = FALSE)
}
err_text <- function(e) ifelse(is.na(e), "", ifelse(!is.finite(e), "Inf", ifelse(e >= 1, ">= 1", sprintf("%.1e", e))))
accuracy_table <- function(a) data.frame(
  Coxian = a$case, impl = a$impl,
  f = ifelse(a$status == "ok", err_text(a$f), show_status(a$status)),
  "F (lower tail, body)" = err_text(a$F_lower), "S (body, upper tail)" = err_text(a$S_upper),
  "log S (deep tail)" = err_text(a$logS_deep), "|error| of log S (deep)" = err_text(a$logS_deep_abs),
  check.names = FALSE)
if (!is.null(accuracy))
  print_table(accuracy_table(accuracy), "Section 6.3: max relative error against the MPFR reference")

# ---------------------------------------------------------------------------
# Plot: ns per point over pn, density, at the largest xn each was timed at
# among the rows of the geometric family; the closed form at pn 32 from the
# wide family is marked apart.
if (!is.null(speed)) {
  cols <- c(exact = "#d95f02", closed = "#1b9e77", mapfit = "#7570b3", actuar = "#e7298a", matrixdist = "#66a61e")
  grDevices::png(file.path(results_dir(), "section6_speed.png"), width = 1000, height = 480, res = 96)
  op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.5, 2.5, 1))
  for (fn in c("d", "p")) {
    s <- speed[speed$fun == fn & is.finite(speed$ns_per_point), ]
    if (!nrow(s)) { graphics::plot.new(); next }
    graphics::plot(NA, log = "xy", xlim = range(speed$pn), ylim = range(s$ns_per_point),
                   xlab = "phases (pn)", ylab = "ns per point",
                   main = sprintf("%s, at the largest xn timed", c(d = "density", p = "distribution function")[fn]))
    shown <- character(0)
    for (im in unique(s$impl)) {
      z <- s[s$impl == im & s$family == "geo 4..1", ]
      z <- do.call(rbind, lapply(split(z, z$pn), function(q) q[which.max(q$xn), ]))
      if (!is.null(z) && nrow(z)) {
        graphics::lines(z$pn, z$ns_per_point, type = "o", lwd = 2, col = cols[[im]], pch = 1)
        shown <- c(shown, im)
      }
      w <- s[s$impl == im & s$family != "geo 4..1" & s$xn == max(s$xn[s$impl == im & s$family != "geo 4..1"], -Inf), ]
      if (nrow(w)) graphics::points(w$pn, w$ns_per_point, col = cols[[im]], pch = 4, lwd = 2)
    }
    graphics::legend("topleft", bty = "n", cex = 0.8, legend = c(shown, "x: rates 4*0.8^(k-1)"),
                     col = c(cols[shown], "black"), lty = c(rep(1, length(shown)), NA), pch = c(rep(1, length(shown)), 4))
  }
  graphics::par(op)
  invisible(grDevices::dev.off())
}

# ---------------------------------------------------------------------------
# The README's tables, in Markdown.
md <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---:", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
lines <- sprintf("Section 6, %s.", machine_line())
if (!is.null(speed))
  lines <- c(lines, "", "**6. Exact and closed methods beside the phase-type peers** (ns per point with the",
             "relative half-interquartile range of the rounds; ratios per round, side by side; points spread",
             "over the body and both tails; the goals are the project's)", "",
             md(speed_wide(speed)), "")
if (!is.null(setup))
  lines <- c(lines, "**One point with a new parameter set on every call** (set-up = new set - a point's share of a call of 1000 points - the closure's own work, per round)", "",
             md(setup_table(setup)), "")
if (!is.null(accuracy))
  lines <- c(lines, "**Accuracy**: max relative error against an MPFR reference (closed form in 640 bits",
             "or Erlang sums, checked against uniformization in 256 bits); deep tail: S below 1e-310", "",
             md(accuracy_table(accuracy)), "")
writeLines(lines, file.path(results_dir(), "section6.md"))
cat("\nload average at the end:", loadavg(), "\n")
cat(machine_line(), "\n")
