# section8.R: how well and how fast fitcox fits, beside matrixdist and mapfit,
# on one core in one run:
#   maximum  the log-likelihood reached on heavy-tailed data (a Pareto-like
#            sample, a lognormal of sdlog 2), on two mixtures and on the data
#            of section 7 (Coxian(8) samples, survival::veteran), for pn 2 to
#            16: fitcox with its default control, matrixdist's EM run until
#            its log-likelihood changes by less than 1e-8 relative over 100
#            steps (or a time cap), mapfit's phfit.point with its defaults
#   dist     fitcox_dist beside mapfit's phfit.density on densities (Weibull,
#            lognormal, uniform, a shifted exponential) for pn 2 to 16: the
#            divergence KL(f || f_hat), the first three moments, the time
#   speed    fitcox's time per fit against n and pn on lognormal data
# Every log-likelihood is evaluated here in the same way, by the exact method
# of dcox/pcox from each fit's parameters (the peers' phase-type parameters
# converted to a Coxian); every divergence and moment likewise from the
# Coxian, whichever tool fitted it.
#
# Each fit runs in a forked child that is killed when it passes its time cap
# (none of the three tools can be interrupted inside its compiled loops), so
# a fit that takes minutes costs the cap and no more. A tool that passes its
# cap on one data set is not run at the larger sizes of that data set.
#
# BENCH_QUICK=1 leaves out n = 10^4 and pn 12 and 16 (32 and 64 in the speed
# part) and shortens the caps; BENCH_PARTS="maximum speed" runs a subset;
# BENCH_FIT_CAP, BENCH_EM_CAP and BENCH_SPEED_CAP set the caps in seconds.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
use_peers()
peers <- c(matrixdist = have("matrixdist"), mapfit = have("mapfit"))
for (p in names(peers)[!peers])
  cat(sprintf("Section 8: %s is not installed: left out\n", p))
parts <- strsplit(Sys.getenv("BENCH_PARTS", "maximum dist speed"), "[ ,]+")[[1]]
env_num <- function(name, full, short) as.numeric(Sys.getenv(name, if (quick) short else full))
fit_cap <- env_num("BENCH_FIT_CAP", 60, 15)      # one fit of fitcox or mapfit
em_cap <- env_num("BENCH_EM_CAP", 10, 5)         # matrixdist's EM, then it stops
speed_cap <- env_num("BENCH_SPEED_CAP", 120, 30) # one fit of the speed part
em_chunk <- 25L
em_window <- 100L
em_reltol <- 1e-8
em_max_steps <- 100000L
out <- results_dir()
cat("Section 8:", machine_line(), "\n")

# ---- shared pieces ----------------------------------------------------------

# mapfit's CF1: entered in phase i with probability alpha[i], rates
# increasing, left from the last phase; the same distribution as the Coxian
# with the phases reversed.
cf1_coxian <- function(alpha, rate) {
  p <- pmax(rev(alpha), 0)
  list(prob = p / sum(p), rate = rev(rate))
}

run_fitcox <- function(x, cens, pn, cap) {
  r <- capped(function() {
    f <- suppressWarnings(fitcox(x, pn, censored = if (any(cens)) cens))
    list(prob = f$prob, rate = f$rate, converged = f$converged)
  }, cap)
  if (is.null(r$value)) return(r)
  c(r, list(loglik = coxian_loglik(r$value$prob, r$value$rate, x, cens),
            converged = r$value$converged))
}

# matrixdist's EM in chunks of em_chunk steps, each from where the last one
# ended (the EM carries nothing but the parameters from step to step), until
# its own log-likelihood has changed by less than em_reltol relative over the
# last em_window steps, or em_max_steps, or em_cap seconds. Returns the
# parameters and the time after every chunk, so that the time at which it
# first reached a given log-likelihood can be read off afterwards. The
# chunks are short because one step can take a tenth of a second (long
# spans of the data make its Runge-Kutta steps small): the cap is then
# kept to within a chunk.
run_matrixdist <- function(x, cens, pn, seed) {
  r <- capped(function() {
    set.seed(seed)  # ph() draws its starting parameters
    m <- matrixdist::ph(structure = "coxian", dimension = pn)
    y <- x[!cens]; rc <- x[cens]
    t0 <- proc.time()[["elapsed"]]
    trail <- list(); lls <- numeric(0); steps <- 0L; converged <- FALSE
    back <- em_window %/% em_chunk
    repeat {
      invisible(utils::capture.output(
        m <- matrixdist::fit(m, y = y, rcen = rc, stepsEM = em_chunk, every = 10^6)))
      steps <- steps + em_chunk
      ll <- m@fit$logLik
      lls <- c(lls, ll)
      trail[[length(trail) + 1L]] <- list(s = proc.time()[["elapsed"]] - t0, steps = steps,
                                          alpha = m@pars$alpha, S = m@pars$S)
      k <- length(lls)
      if (k > back && abs(ll - lls[k - back]) <= em_reltol * abs(ll)) { converged <- TRUE; break }
      if (!is.finite(ll) || steps >= em_max_steps || proc.time()[["elapsed"]] - t0 >= em_cap) break
    }
    list(trail = trail, converged = converged)
  }, em_cap + fit_cap)
  if (is.null(r$value)) return(r)
  trail <- r$value$trail
  last <- trail[[length(trail)]]
  cx <- bidiagonal_coxian(last$alpha, last$S)
  ll_at <- function(i) {
    cx <- bidiagonal_coxian(trail[[i]]$alpha, trail[[i]]$S)
    coxian_loglik(cx$prob, cx$rate, x, cens)
  }
  # The first chunk at which the EM (whose log-likelihood never falls) had
  # reached the target: a bisection over the chunks.
  time_to <- function(target) {
    if (!is.finite(target) || ll_at(length(trail)) < target) return(NA_real_)
    lo <- 0L; hi <- length(trail)
    while (hi - lo > 1L) {
      mid <- (lo + hi) %/% 2L
      if (ll_at(mid) >= target) hi <- mid else lo <- mid
    }
    trail[[hi]]$s
  }
  list(seconds = last$s, loglik = coxian_loglik(cx$prob, cx$rate, x, cens),
       steps = last$steps, converged = r$value$converged, time_to = time_to)
}

run_mapfit <- function(x, cens, pn, cap) {
  if (any(cens))
    return(NULL)
  r <- capped(function() {
    invisible(utils::capture.output(m <- mapfit::phfit.point(mapfit::cf1(pn), x)))
    list(alpha = m$alpha, rate = m$rate, converged = m$convergence)
  }, cap)
  if (is.null(r$value)) return(r)
  cx <- cf1_coxian(r$value$alpha, r$value$rate)
  c(r, list(loglik = coxian_loglik(cx$prob, cx$rate, x, cens), converged = r$value$converged))
}

# What became of a fit: "ok", ">cap s", "error" or "crashed", or "skipped"
# when it was not run because a smaller size of the same data passed its cap.
status <- function(r) {
  if (is.null(r)) "skipped" else if (isTRUE(r$timed_out)) sprintf(">%.0f s", r$seconds)
  else if (identical(r$error, "crashed")) "crashed" else if (!is.null(r$error)) "error" else "ok"
}
fmt_s <- function(s) ifelse(is.na(s), "", sprintf("%.3f", s))
fmt_ll <- function(l) ifelse(is.na(l), "", sprintf("%.3f", l))
num_or_na <- function(v) if (is.null(v)) NA_real_ else v

# ---- 1. the maximum reached -------------------------------------------------

maximum_data <- function() {
  sets <- list()
  add <- function(name, x, cens = logical(length(x)))
    sets[[length(sets) + 1L]] <<- list(data = name, x = as.double(x), cens = cens)
  ns <- if (quick) 2000 else c(2000, 10000)
  for (n in ns) {
    set.seed(8100 + n)
    add(sprintf("Pareto(1.5), n %d", n), (1 - runif(n))^(-1 / 1.5))
  }
  for (n in ns) {
    set.seed(8200 + n)
    add(sprintf("lognormal(0, 2), n %d", n), rlnorm(n, 0, 2))
  }
  set.seed(8300)
  k <- rbinom(1, 2000, 0.6)
  add("0.6 Exp(1) + 0.4 Gamma(20, mean 5), n 2000", sample(c(rexp(k, 1), rgamma(2000 - k, 20, 4))))
  set.seed(8400)
  k <- rbinom(1, 2000, 0.5)
  add("0.5 LN(0, 0.3) + 0.5 LN(1.5, 0.3), n 2000",
      sample(c(rlnorm(k, 0, 0.3), rlnorm(2000 - k, 1.5, 0.3))))
  # Section 7's samples, with its seeds.
  truth <- list(prob = c(0.05, 0.05, 0.1, 0.1, 0.15, 0.15, 0.2, 0.2), rate = 8:1)
  for (n in if (quick) 1000 else c(1000, 10000)) for (censored in c(FALSE, TRUE)) {
    set.seed(7000 + n + censored)
    t <- rcox(n, truth$prob, truth$rate)
    cens <- logical(n)
    if (censored) {
      limit <- rexp(n, 0.3 / mean(t))
      cens <- limit < t
      t <- pmin(t, limit)
    }
    add(sprintf("Coxian(8), n %d%s", n, if (censored) sprintf(", %.0f%% censored", 100 * mean(cens)) else ""),
        t, cens)
  }
  if (have("survival")) {
    v <- survival::veteran
    add("veteran (7% censored)", v$time, v$status == 0)
  }
  sets
}

part_maximum <- function() {
  pns <- if (quick) c(2L, 3L, 4L, 6L, 8L) else c(2L, 3L, 4L, 6L, 8L, 12L, 16L)
  rows <- list()
  for (case in maximum_data()) {
    skip <- c(fitcox = FALSE, matrixdist = FALSE, mapfit = FALSE)
    for (pn in pns) {
      seed <- 8000L + pn
      ours <- if (!skip["fitcox"]) run_fitcox(case$x, case$cens, pn, fit_cap)
      md <- if (peers["matrixdist"] && !skip["matrixdist"]) run_matrixdist(case$x, case$cens, pn, seed)
      mf <- if (peers["mapfit"] && !skip["mapfit"]) run_mapfit(case$x, case$cens, pn, fit_cap)
      skip <- skip | c(isTRUE(ours$timed_out), isTRUE(md$timed_out), isTRUE(mf$timed_out))
      row <- data.frame(data = case$data, n = length(case$x), pn = pn,
                        fitcox_s = num_or_na(ours$seconds), fitcox_loglik = num_or_na(ours$loglik),
                        fitcox_converged = if (is.null(ours$converged)) NA else ours$converged,
                        fitcox_status = status(ours),
                        matrixdist_s = num_or_na(md$seconds), matrixdist_loglik = num_or_na(md$loglik),
                        matrixdist_steps = num_or_na(md$steps),
                        matrixdist_converged = if (is.null(md$converged)) NA else md$converged,
                        matrixdist_status = if (!peers["matrixdist"]) "" else status(md),
                        mapfit_s = num_or_na(mf$seconds), mapfit_loglik = num_or_na(mf$loglik),
                        mapfit_status = if (!peers["mapfit"] || any(case$cens)) "" else status(mf),
                        stringsAsFactors = FALSE)
      peer_ll <- c(row$matrixdist_loglik, row$mapfit_loglik)
      peer_s <- c(row$matrixdist_s, row$mapfit_s)
      best <- if (any(is.finite(peer_ll))) max(peer_ll, na.rm = TRUE) else NA
      tol <- 1e-6 * abs(best)
      row$reached <- if (is.na(best) || is.na(row$fitcox_loglik)) NA else row$fitcox_loglik >= best - tol
      # fitcox's time over the faster of the peers whose log-likelihood
      # fitcox equals or passes (within the same tolerance).
      beaten <- is.finite(peer_ll) & !is.na(row$fitcox_loglik) &
        peer_ll <= row$fitcox_loglik + 1e-6 * abs(row$fitcox_loglik)
      row$ratio_fitcox_faster_peer <- if (any(beaten)) row$fitcox_s / min(peer_s[beaten]) else NA
      # matrixdist's time to the log-likelihood fitcox reached.
      row$matrixdist_s_to_fitcox <- if (!is.null(md$time_to) && !is.na(row$fitcox_loglik))
        md$time_to(row$fitcox_loglik - 1e-6 * abs(row$fitcox_loglik)) else NA
      rows[[length(rows) + 1L]] <- row
      cat(sprintf("%-44s pn %2d  fitcox %s %s %s | matrixdist %s %s (%s steps) %s | mapfit %s %s %s\n",
                  case$data, pn, fmt_s(row$fitcox_s), fmt_ll(row$fitcox_loglik), row$fitcox_status,
                  fmt_s(row$matrixdist_s), fmt_ll(row$matrixdist_loglik), row$matrixdist_steps,
                  row$matrixdist_status, fmt_s(row$mapfit_s), fmt_ll(row$mapfit_loglik), row$mapfit_status))
    }
  }
  res <- do.call(rbind, rows)
  utils::write.csv(res, file.path(out, "section8_maximum.csv"), row.names = FALSE)
  res
}

show_maximum <- function(res) {
  cat(sprintf(paste0("\nSection 8, the maximum: log-likelihoods by dcox/pcox (exact) from each fit;",
                     " caps %g s a fit, matrixdist's EM to a change below %g relative over %d steps",
                     " or %g s; mapfit with its defaults (complete data only)\n"),
              fit_cap, em_reltol, em_window, em_cap))
  t <- data.frame(data = res$data, pn = res$pn,
                  fitcox_s = ifelse(res$fitcox_status == "ok", fmt_s(res$fitcox_s), res$fitcox_status),
                  fitcox_loglik = fmt_ll(res$fitcox_loglik),
                  conv = ifelse(is.na(res$fitcox_converged), "", ifelse(res$fitcox_converged, "yes", "no")),
                  matrixdist_s = ifelse(res$matrixdist_status == "ok", fmt_s(res$matrixdist_s), res$matrixdist_status),
                  matrixdist_loglik = fmt_ll(res$matrixdist_loglik),
                  md_steps = ifelse(is.na(res$matrixdist_steps), "",
                                    paste0(res$matrixdist_steps, ifelse(res$matrixdist_converged, "", "*"))),
                  mapfit_s = ifelse(res$mapfit_status == "ok", fmt_s(res$mapfit_s), res$mapfit_status),
                  mapfit_loglik = fmt_ll(res$mapfit_loglik),
                  reached = ifelse(is.na(res$reached), "", ifelse(res$reached, "yes", "NO")),
                  ratio = ifelse(is.na(res$ratio_fitcox_faster_peer), "", sprintf("%.2f", res$ratio_fitcox_faster_peer)),
                  md_to_fitcox_s = fmt_s(res$matrixdist_s_to_fitcox), stringsAsFactors = FALSE)
  print_table(t, "")
  cat(paste0("\nconv: fitcox's converged flag. md_steps: matrixdist's EM steps (* stopped by the cap or the",
             " step limit before its change fell below the tolerance).\nreached: fitcox's log-likelihood >=",
             " max(peers) - 1e-6 |max|. ratio: fitcox's seconds over those of the faster peer whose",
             " log-likelihood fitcox equals or passes (below 1: fitcox is faster). md_to_fitcox_s: the time",
             " matrixdist's EM took to first reach fitcox's log-likelihood.\n"))
  ok <- !is.na(res$reached)
  cat(sprintf("fitcox reached the peers' best in %d of %d fits that can be compared; not in: %s\n",
              sum(res$reached[ok]), sum(ok),
              if (all(res$reached[ok])) "none" else
                paste(sprintf("%s pn %d", res$data[ok & !res$reached], res$pn[ok & !res$reached]), collapse = "; ")))
}

# ---- 2. distribution fits ---------------------------------------------------

# Each density with its support's breakpoints, quantile function and first
# three raw moments in closed form.
dist_cases <- function() {
  list(
    list(name = "Weibull(1.5)", d = function(x) dweibull(x, 1.5), q = function(p) qweibull(p, 1.5),
         lower = 0, upper = Inf, m = gamma(1 + (1:3) / 1.5)),
    list(name = "Weibull(0.5)", d = function(x) dweibull(x, 0.5), q = function(p) qweibull(p, 0.5),
         lower = 0, upper = Inf, m = gamma(1 + (1:3) / 0.5)),
    list(name = "lognormal(0, 0.2)", d = function(x) dlnorm(x, 0, 0.2), q = function(p) qlnorm(p, 0, 0.2),
         lower = 0, upper = Inf, m = exp((1:3)^2 * 0.2^2 / 2)),
    list(name = "lognormal(0, 0.8)", d = function(x) dlnorm(x, 0, 0.8), q = function(p) qlnorm(p, 0, 0.8),
         lower = 0, upper = Inf, m = exp((1:3)^2 * 0.8^2 / 2)),
    list(name = "lognormal(0, 1.8)", d = function(x) dlnorm(x, 0, 1.8), q = function(p) qlnorm(p, 0, 1.8),
         lower = 0, upper = Inf, m = exp((1:3)^2 * 1.8^2 / 2)),
    list(name = "uniform(0, 1)", d = function(x) dunif(x, 0, 1), q = function(p) qunif(p, 0, 1),
         lower = 0, upper = 1, m = 1 / (2:4)),
    list(name = "uniform(1, 2)", d = function(x) dunif(x, 1, 2), q = function(p) qunif(p, 1, 2),
         lower = 1, upper = 2, m = (2^(2:4) - 1) / (2:4)),
    list(name = "1 + Exp(1)", d = function(x) dexp(x - 1), q = function(p) 1 + qexp(p),
         lower = 1, upper = Inf, m = c(2, 5, 16))
  )
}

# KL(f || f_hat) = int f (log f - log f_hat) over the support of f, in
# pieces between quantiles of f (and the support's ends), each by integrate;
# pieces away from 0 in u = log x (heavy tails span many orders of
# magnitude), and a piece integrate cannot do is cut in ten and tried again.
kl_divergence <- function(case, prob, rate) {
  g <- function(x) {
    fx <- case$d(x)
    v <- fx * (log(fx) - dcox(x, prob, rate, log = TRUE))
    v[fx == 0] <- 0
    v
  }
  gu <- function(u) { x <- exp(u); g(x) * x }
  piece <- function(a, b, depth = 0L) {
    v <- tryCatch(if (a > 0) stats::integrate(gu, log(a), log(b), rel.tol = 1e-10,
                                                              abs.tol = 1e-14, subdivisions = 2000L)$value
                  else stats::integrate(g, a, b, rel.tol = 1e-10, abs.tol = 1e-14,
                                        subdivisions = 2000L)$value,
                  error = function(e) NA_real_)
    if (is.na(v) && depth < 2L && a > 0) {
      cut <- exp(seq(log(a), if (is.finite(b)) log(b) else log(a) + 50, length.out = 11L))
      if (!is.finite(b))
        cut <- c(cut, Inf)
      v <- sum(vapply(seq_len(length(cut) - 1L), function(i) piece(cut[i], cut[i + 1L], depth + 1L), 0))
    }
    v
  }
  p <- c(1e-12, 1e-6, 1e-3, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999, 1 - 1e-6, 1 - 1e-12)
  br <- sort(unique(c(case$lower, case$q(p), case$upper)))
  br <- br[br >= case$lower & br <= case$upper]
  total <- 0
  for (i in seq_len(length(br) - 1L))
    total <- total + piece(br[i], br[i + 1L])
  total
}

have_dist <- function()
  exists("fitcox_dist", envir = asNamespace("sorvane"), inherits = FALSE) &&
  "fitcox_dist" %in% getNamespaceExports("sorvane")

run_fitcox_dist <- function(case, pn, cap) {
  r <- capped(function() {
    f <- suppressWarnings(fitcox_dist(case$d, pn, lower = case$lower, upper = case$upper))
    list(prob = f$prob, rate = f$rate, converged = if (is.null(f$converged)) NA else f$converged,
         own_kl = if (is.null(f$divergence)) NA else f$divergence)
  }, cap)
  if (is.null(r$value)) return(r)
  c(r, list(prob = r$value$prob, rate = r$value$rate, converged = r$value$converged,
            own_kl = r$value$own_kl))
}

run_mapfit_density <- function(case, pn, cap) {
  r <- capped(function() {
    invisible(utils::capture.output(m <- mapfit::phfit.density(mapfit::cf1(pn), f = case$d)))
    list(alpha = m$alpha, rate = m$rate, converged = m$convergence)
  }, cap)
  if (is.null(r$value)) return(r)
  cx <- cf1_coxian(r$value$alpha, r$value$rate)
  c(r, list(prob = cx$prob, rate = cx$rate, converged = r$value$converged))
}

dist_measures <- function(case, r) {
  if (is.null(r$prob)) return(c(kl = NA, m1 = NA, m2 = NA, m3 = NA))
  m <- mcox(1:3, r$prob, r$rate)
  c(kl = kl_divergence(case, r$prob, r$rate), setNames(abs(m / case$m - 1), c("m1", "m2", "m3")))
}

part_dist <- function() {
  ours_there <- have_dist()
  if (!ours_there)
    cat("\nSection 8, distribution fits: the installed sorvane has no fitcox_dist: its columns are left empty\n")
  rows <- list()
  for (case in dist_cases()) {
    skip <- c(fitcox = !ours_there, mapfit = !peers[["mapfit"]])
    for (pn in c(2L, 4L, 8L, 16L)) {
      ours <- if (!skip["fitcox"]) run_fitcox_dist(case, pn, fit_cap)
      mf <- if (!skip["mapfit"]) run_mapfit_density(case, pn, fit_cap)
      skip <- skip | c(isTRUE(ours$timed_out), isTRUE(mf$timed_out))
      a <- dist_measures(case, ours)
      b <- dist_measures(case, mf)
      row <- data.frame(dist = case$name, pn = pn,
                        fitcox_dist_s = num_or_na(ours$seconds), fitcox_dist_kl = a[["kl"]],
                        fitcox_dist_m1 = a[["m1"]], fitcox_dist_m2 = a[["m2"]], fitcox_dist_m3 = a[["m3"]],
                        fitcox_dist_status = if (!ours_there) "" else status(ours),
                        fitcox_dist_own_kl = num_or_na(ours$own_kl),
                        mapfit_s = num_or_na(mf$seconds), mapfit_kl = b[["kl"]],
                        mapfit_m1 = b[["m1"]], mapfit_m2 = b[["m2"]], mapfit_m3 = b[["m3"]],
                        mapfit_status = if (!peers[["mapfit"]]) "" else status(mf), stringsAsFactors = FALSE)
      rows[[length(rows) + 1L]] <- row
      cat(sprintf("%-18s pn %2d  fitcox_dist %s KL %s | mapfit %s KL %s\n", case$name, pn,
                  fmt_s(row$fitcox_dist_s), format(row$fitcox_dist_kl, digits = 3),
                  fmt_s(row$mapfit_s), format(row$mapfit_kl, digits = 3)))
    }
  }
  res <- do.call(rbind, rows)
  utils::write.csv(res, file.path(out, "section8_dist.csv"), row.names = FALSE)
  res
}

show_dist <- function(res) {
  cat(sprintf(paste0("\nSection 8, distribution fits: KL(f || f_hat) by integrate between quantiles of f,",
                     " moments by mcox from the fitted Coxian (relative errors), cap %g s a fit;",
                     " mapfit's phfit.density(cf1(pn), f) with its defaults\n"), fit_cap))
  e <- function(v) ifelse(is.na(v), "", sprintf("%.1e", v))
  t <- data.frame(dist = res$dist, pn = res$pn,
                  ours_s = ifelse(res$fitcox_dist_status %in% c("ok", ""), fmt_s(res$fitcox_dist_s), res$fitcox_dist_status),
                  ours_KL = e(res$fitcox_dist_kl), ours_m1 = e(res$fitcox_dist_m1),
                  ours_m2 = e(res$fitcox_dist_m2), ours_m3 = e(res$fitcox_dist_m3),
                  mapfit_s = ifelse(res$mapfit_status %in% c("ok", ""), fmt_s(res$mapfit_s), res$mapfit_status),
                  mapfit_KL = e(res$mapfit_kl), mapfit_m1 = e(res$mapfit_m1),
                  mapfit_m2 = e(res$mapfit_m2), mapfit_m3 = e(res$mapfit_m3), stringsAsFactors = FALSE)
  print_table(t, "")
  cat("ours: fitcox_dist; m1 to m3: |moment / true moment - 1|.\n")
}

# ---- 3. speed against n and pn ----------------------------------------------

part_speed <- function() {
  pns <- if (quick) c(2L, 4L, 8L, 16L) else c(2L, 4L, 8L, 16L, 32L, 64L)
  ns <- c(1e3, 1e4, 1e5)
  rows <- list()
  capped_at <- list()  # a size that passed the cap: larger pn and n are skipped
  for (n in ns) {
    set.seed(8500 + n)
    x <- rlnorm(n, 0, 1)
    cens <- logical(n)
    for (pn in pns) {
      # pn 16 at n 10^4 is always run: its time is a goal of its own.
      slow <- any(vapply(capped_at, function(k) pn >= k[1] && n >= k[2], NA)) && !(pn == 16 && n == 1e4)
      r <- if (!slow) run_fitcox(x, cens, pn, speed_cap)
      if (isTRUE(r$timed_out)) capped_at[[length(capped_at) + 1L]] <- c(pn, n)
      row <- data.frame(n = n, pn = pn, seconds = num_or_na(r$seconds), loglik = num_or_na(r$loglik),
                        converged = if (is.null(r$converged)) NA else r$converged,
                        status = status(r), stringsAsFactors = FALSE)
      rows[[length(rows) + 1L]] <- row
      cat(sprintf("speed: n %6d pn %2d  %s %s\n", n, pn, fmt_s(row$seconds), row$status))
    }
  }
  res <- do.call(rbind, rows)
  utils::write.csv(res, file.path(out, "section8_speed.csv"), row.names = FALSE)
  res
}

show_speed <- function(res) {
  cat(sprintf(paste0("\nSection 8, speed: fitcox (default control) on lognormal(0, 1) samples, one core,",
                     " one fit each, cap %g s (a size past the cap is not run at larger pn or n)\n"), speed_cap))
  t <- data.frame(n = format(res$n, scientific = FALSE), pn = res$pn,
                  seconds = ifelse(res$status == "ok", fmt_s(res$seconds), res$status),
                  loglik = fmt_ll(res$loglik),
                  converged = ifelse(is.na(res$converged), "", ifelse(res$converged, "yes", "no")),
                  stringsAsFactors = FALSE)
  print_table(t, "")
  k <- res[res$n == 1e4 & res$pn == 16, ]
  if (nrow(k))
    cat(sprintf("\npn 16 on n = 10^4 within 10 s: %s (%s)\n",
                if (k$status == "ok" && k$seconds <= 10) "yes" else "NO",
                if (k$status == "ok") sprintf("%.2f s", k$seconds) else k$status))
  ok <- res[res$status == "ok", ]
  if (nrow(ok) > 1L) {
    grDevices::png(file.path(out, "section8_speed.png"), width = 640, height = 480, res = 96)
    graphics::par(mar = c(4.2, 4.5, 2.5, 1))
    cols <- grDevices::hcl.colors(length(unique(res$pn)), "Dark 3")
    graphics::plot(NA, log = "xy", xlim = range(res$n), ylim = range(ok$seconds),
                   xlab = "observations (n)", ylab = "seconds per fit", main = "fitcox: time per fit")
    for (i in seq_along(unique(res$pn))) {
      z <- ok[ok$pn == unique(res$pn)[i], ]
      if (nrow(z)) graphics::lines(z$n, z$seconds, type = "o", lwd = 2, col = cols[i], pch = i)
    }
    graphics::legend("topleft", bty = "n", legend = paste("pn =", unique(res$pn)), col = cols, lwd = 2,
                     pch = seq_along(unique(res$pn)))
    invisible(grDevices::dev.off())
  }
}

# ---- the run ----------------------------------------------------------------

results <- list()
if ("maximum" %in% parts) results$maximum <- part_maximum()
if ("dist" %in% parts) results$dist <- part_dist()
if ("speed" %in% parts) results$speed <- part_speed()
if (!is.null(results$maximum)) show_maximum(results$maximum)
if (!is.null(results$dist)) show_dist(results$dist)
if (!is.null(results$speed)) show_speed(results$speed)
