# section9.R: Coxian regression, fitcox with a formula beside flexsurv and
# matrixdist, on simulated data with two covariates (x1 binary, x2 normal)
# and about 30 % right-censored, for pn 2 and 4 and n 10^3 and 10^4:
#   aft  T = T0 exp(b1 x1 + b2 x2): fitcox(model = "aft"); flexsurvreg with
#        flexsurv_coxian(pn) and the covariates on its location (the mean),
#        the same model; matrixdist's reg() on a Coxian-structured ph (every
#        rate times exp(x'B), the same model with B = -b), its EM run in
#        chunks until its log-likelihood changes by less than 1e-8 relative
#        over 100 steps, or a time cap
#   ph   S(t | x) = S0(t)^exp(x'b): fitcox(model = "ph") only, as neither
#        peer fits proportional hazards on a Coxian baseline
# Every log-likelihood is evaluated here in the same way, by the exact
# method of dcox/pcox from each fit's baseline Coxian and coefficients.
# Each fit runs in a forked child with a time cap (common.R's capped).
#
# BENCH_QUICK=1 leaves out n = 10^4 and shortens the caps; BENCH_FIT_CAP and
# BENCH_EM_CAP set the caps in seconds.
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "common.R"))
use_peers()
peers <- c(flexsurv = have("flexsurv") && exists("flexsurv_coxian", envir = asNamespace("sorvane")),
           matrixdist = have("matrixdist"))
for (p in names(peers)[!peers])
  cat(sprintf("Section 9: %s is not installed%s: left out\n", p,
              if (p == "flexsurv") " (or the installed sorvane has no flexsurv_coxian)" else ""))
env_num <- function(name, full, short) as.numeric(Sys.getenv(name, if (quick) short else full))
fit_cap <- env_num("BENCH_FIT_CAP", 300, 60)  # one fit of fitcox or flexsurvreg
em_cap <- env_num("BENCH_EM_CAP", 60, 15)     # matrixdist's EM, then it stops
em_chunk <- 25L
em_window <- 100L
em_reltol <- 1e-8
em_max_steps <- 100000L
out <- results_dir()
cat("Section 9:", machine_line(), "\n")

# ---- data -------------------------------------------------------------------

baselines <- list(`2` = list(prob = c(0.35, 0.65), rate = c(4, 0.7)),
                  `4` = list(prob = c(0.1, 0.2, 0.3, 0.4), rate = c(12, 6, 3, 1.5)))
beta <- c(x1 = 0.5, x2 = -0.3)

# A sample of n from the model with baseline b, censored by exponential
# times whose rate is set so that 30 % of the sample is censored.
simulate_reg <- function(model, pn, n, seed) {
  set.seed(seed)
  b <- baselines[[as.character(pn)]]
  d <- data.frame(x1 = rbinom(n, 1, 0.5), x2 = rnorm(n))
  lp <- beta[["x1"]] * d$x1 + beta[["x2"]] * d$x2
  t <- if (model == "aft") rcox(n, b$prob, b$rate) * exp(lp)
  else qcox(log(runif(n)) * exp(-lp), b$prob, b$rate, lower.tail = FALSE, log.p = TRUE)
  e <- rexp(n)
  rate <- uniroot(function(r) mean(e / r < t) - 0.3, c(1e-6, 1e6), tol = 1e-10)$root
  c0 <- e / rate
  d$time <- pmin(t, c0)
  d$status <- as.numeric(t <= c0)
  d
}

# The log-likelihood of the baseline Coxian (prob, rate) at x = 0 and the
# coefficients b (names x1, x2) for the data d.
reg_loglik <- function(model, prob, rate, b, d) {
  lp <- b[["x1"]] * d$x1 + b[["x2"]] * d$x2
  ev <- d$status == 1
  if (model == "aft") {
    u <- d$time * exp(-lp)
    sum(dcox(u[ev], prob, rate, log = TRUE) - lp[ev]) +
      sum(pcox(u[!ev], prob, rate, lower.tail = FALSE, log.p = TRUE))
  } else {
    logS <- pcox(d$time, prob, rate, lower.tail = FALSE, log.p = TRUE)
    sum(lp[ev] + hcox(d$time[ev], prob, rate, log = TRUE)) + sum(exp(lp) * logS)
  }
}

# ---- the fits ---------------------------------------------------------------

run_fitcox <- function(model, d, pn) {
  r <- capped(function() {
    f <- suppressWarnings(fitcox(survival::Surv(time, status) ~ x1 + x2, data = d, pn = pn,
                                 model = model))
    list(prob = f$prob, rate = f$rate, b = f$coefficients[c("x1", "x2")],
         converged = isTRUE(f$converged))
  }, fit_cap)
  if (is.null(r$value)) return(r)
  c(r, list(loglik = reg_loglik(model, r$value$prob, r$value$rate, r$value$b, d),
            b = r$value$b, converged = r$value$converged))
}

# flexsurvreg with its defaults (BFGS from the starts of flexsurv_coxian:
# the covariate-free fitcox fit, coefficients 0). The baseline Coxian at
# x = 0 is the one of the fitted parameters.
run_flexsurv <- function(d, pn) {
  r <- capped(function() {
    f <- flexsurv::flexsurvreg(survival::Surv(time, status) ~ x1 + x2, data = d,
                               dist = flexsurv_coxian(pn))
    list(est = f$res[, "est"], converged = identical(f$opt$convergence, 0L))
  }, fit_cap)
  if (is.null(r$value)) return(r)
  est <- r$value$est
  k <- seq_len(pn - 1L)
  h <- c(est[paste0("stop", k)], 1)
  prob <- h * cumprod(c(1, 1 - h[-pn]))
  unit <- rev(cumprod(c(1, rev(est[paste0("ratio", k)]))))
  rate <- unit * mcox(1, prob, unit) / est[["mean"]]
  b <- est[c("x1", "x2")]
  c(r, list(loglik = reg_loglik("aft", prob, rate, b, d), b = b, converged = r$value$converged))
}

# matrixdist's reg() in chunks of em_chunk EM steps, each from where the
# last one ended (the parameters and the coefficients are all it carries),
# until its own log-likelihood has changed by less than em_reltol relative
# over the last em_window steps, or em_max_steps, or em_cap seconds.
run_matrixdist <- function(d, pn, seed) {
  r <- capped(function() {
    set.seed(seed)  # ph() draws its starting parameters
    m <- matrixdist::ph(structure = "coxian", dimension = pn)
    ev <- d$status == 1
    X <- rbind(as.matrix(d[ev, c("x1", "x2")]), as.matrix(d[!ev, c("x1", "x2")]))
    B <- numeric(0)
    t0 <- proc.time()[["elapsed"]]
    lls <- numeric(0); steps <- 0L; converged <- FALSE
    back <- em_window %/% em_chunk
    repeat {
      invisible(utils::capture.output(
        s <- matrixdist::reg(m, y = d$time[ev], rcen = d$time[!ev], X = X, B0 = B,
                             stepsEM = em_chunk, every = 10^6)))
      steps <- steps + em_chunk
      m <- matrixdist::ph(alpha = s@pars$alpha, S = s@pars$S)
      B <- s@coefs$B
      ll <- s@fit$logLik
      lls <- c(lls, ll)
      k <- length(lls)
      if (k > back && abs(ll - lls[k - back]) <= em_reltol * abs(ll)) { converged <- TRUE; break }
      if (!is.finite(ll) || steps >= em_max_steps || proc.time()[["elapsed"]] - t0 >= em_cap) break
    }
    list(alpha = s@pars$alpha, S = s@pars$S, B = B, steps = steps, converged = converged,
         seconds = proc.time()[["elapsed"]] - t0)
  }, em_cap + fit_cap)
  if (is.null(r$value)) return(r)
  cx <- bidiagonal_coxian(r$value$alpha, r$value$S)
  b <- stats::setNames(-r$value$B, c("x1", "x2"))
  list(seconds = r$value$seconds, loglik = reg_loglik("aft", cx$prob, cx$rate, b, d), b = b,
       steps = r$value$steps, converged = r$value$converged)
}

status <- function(r) {
  if (is.null(r)) "" else if (isTRUE(r$timed_out)) sprintf(">%.0f s", r$seconds)
  else if (identical(r$error, "crashed")) "crashed" else if (!is.null(r$error)) "error" else "ok"
}
num_or_na <- function(v) if (is.null(v)) NA_real_ else v
fmt_s <- function(s) ifelse(is.na(s), "", sprintf("%.3f", s))
fmt_ll <- function(l) ifelse(is.na(l), "", sprintf("%.3f", l))
fmt_b <- function(b) ifelse(is.na(b), "", sprintf("%.4f", b))

# ---- the run ----------------------------------------------------------------

ns <- if (quick) 1000 else c(1000, 10000)
rows <- list()
for (model in c("aft", "ph")) for (pn in c(2L, 4L)) for (n in ns) {
  seed <- 9000L + 100L * pn + n %/% 1000L + if (model == "ph") 50L else 0L
  d <- simulate_reg(model, pn, n, seed)
  ours <- run_fitcox(model, d, pn)
  fs <- if (model == "aft" && peers[["flexsurv"]]) run_flexsurv(d, pn)
  md <- if (model == "aft" && peers[["matrixdist"]]) run_matrixdist(d, pn, seed)
  if (!is.null(ours$error))
    cat(sprintf("fitcox %s pn %d n %d: %s\n", model, pn, n, ours$error))
  row <- data.frame(model = model, pn = pn, n = n, censored = mean(d$status == 0),
                    fitcox_s = num_or_na(ours$seconds), fitcox_loglik = num_or_na(ours$loglik),
                    fitcox_b1 = num_or_na(ours$b[1]), fitcox_b2 = num_or_na(ours$b[2]),
                    fitcox_converged = if (is.null(ours$converged)) NA else ours$converged,
                    fitcox_status = status(ours),
                    flexsurv_s = num_or_na(fs$seconds), flexsurv_loglik = num_or_na(fs$loglik),
                    flexsurv_b1 = num_or_na(fs$b[1]), flexsurv_b2 = num_or_na(fs$b[2]),
                    flexsurv_converged = if (is.null(fs$converged)) NA else fs$converged,
                    flexsurv_status = status(fs),
                    matrixdist_s = num_or_na(md$seconds), matrixdist_loglik = num_or_na(md$loglik),
                    matrixdist_b1 = num_or_na(md$b[1]), matrixdist_b2 = num_or_na(md$b[2]),
                    matrixdist_steps = num_or_na(md$steps),
                    matrixdist_converged = if (is.null(md$converged)) NA else md$converged,
                    matrixdist_status = status(md), stringsAsFactors = FALSE)
  peer_ll <- c(row$flexsurv_loglik, row$matrixdist_loglik)
  best <- if (any(is.finite(peer_ll))) max(peer_ll, na.rm = TRUE) else NA
  row$reached <- if (is.na(best) || is.na(row$fitcox_loglik)) NA else
    row$fitcox_loglik >= best - 1e-6 * abs(best)
  rows[[length(rows) + 1L]] <- row
  cat(sprintf("%s pn %d n %5d  fitcox %s %s %s | flexsurv %s %s %s | matrixdist %s %s (%s steps) %s\n",
              model, pn, n, fmt_s(row$fitcox_s), fmt_ll(row$fitcox_loglik), row$fitcox_status,
              fmt_s(row$flexsurv_s), fmt_ll(row$flexsurv_loglik), row$flexsurv_status,
              fmt_s(row$matrixdist_s), fmt_ll(row$matrixdist_loglik), row$matrixdist_steps,
              row$matrixdist_status))
}
res <- do.call(rbind, rows)
utils::write.csv(res, file.path(out, "section9_regression.csv"), row.names = FALSE)

cat(sprintf(paste0("\nSection 9, regression: two covariates (x1 binary, x2 normal; b = (%g, %g)), about 30%%",
                   " right-censored; log-likelihoods by dcox/pcox (exact) from each fit's baseline and",
                   " coefficients; caps %g s a fit, matrixdist's EM to a change below %g relative over %d",
                   " steps or %g s\n"), beta[1], beta[2], fit_cap, em_reltol, em_window, em_cap))
shown <- function(s, st) ifelse(st %in% c("ok", ""), fmt_s(s), st)
t <- data.frame(model = res$model, pn = res$pn, n = format(res$n, scientific = FALSE),
                fitcox_s = shown(res$fitcox_s, res$fitcox_status), fitcox_loglik = fmt_ll(res$fitcox_loglik),
                fitcox_b = ifelse(is.na(res$fitcox_b1), "", paste(fmt_b(res$fitcox_b1), fmt_b(res$fitcox_b2))),
                flexsurv_s = shown(res$flexsurv_s, res$flexsurv_status),
                flexsurv_loglik = fmt_ll(res$flexsurv_loglik),
                flexsurv_b = ifelse(is.na(res$flexsurv_b1), "", paste(fmt_b(res$flexsurv_b1), fmt_b(res$flexsurv_b2))),
                matrixdist_s = shown(res$matrixdist_s, res$matrixdist_status),
                matrixdist_loglik = fmt_ll(res$matrixdist_loglik),
                md_steps = ifelse(is.na(res$matrixdist_steps), "",
                                  paste0(res$matrixdist_steps, ifelse(res$matrixdist_converged, "", "*"))),
                reached = ifelse(is.na(res$reached), "", ifelse(res$reached, "yes", "NO")),
                stringsAsFactors = FALSE)
print_table(t, "")
cat(paste0("\n*_b: the coefficients of x1 and x2 (AFT: T = T0 exp(x'b); PH: S0^exp(x'b)). md_steps:",
           " matrixdist's EM steps (* stopped by the cap before its change fell below the tolerance).",
           "\nreached: fitcox's log-likelihood >= max(peers) - 1e-6 |max|. PH has no peer: neither",
           " flexsurv's parameters nor matrixdist's ph regression give proportional hazards on a Coxian.\n"))
