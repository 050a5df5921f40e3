# Coverage of the 95 % delta-method, profile-likelihood and bootstrap
# intervals of predict() by simulation: the median and S(t) at the true
# lower and upper quartiles, for samples of n = 200 from two Coxian(2) and
# a Coxian(3), complete and with independent exponential censoring of about
# a quarter of the times. Each sample is fitted with the true number of
# phases. The bootstrap intervals are of each type (percentile, BCa,
# studentized) from nonparametric and from parametric refits.
#
#   Rscript tools/coverage.R [samples] [bootstrap refits] [cores] [boot samples] [profile] [out]
#
# (defaults 500, 199, 4, 500, 1, coverage.rds in tempdir(): the bootstrap
# intervals are formed for the first `boot samples` samples of each
# setting, profile intervals where `profile` is 1). Prints the table of
# coverages with their Monte Carlo standard errors, the samples with an
# interval and those without one (fit failures are counted in `failed`),
# and the coverages of the samples whose fit holds a parameter at a bound
# and of those whose fit is less than 2 log-likelihood units above the
# exponential's. Saves the table and each sample's results to `out`.
# Every sample draws from a random number stream of its own, so the table
# does not depend on the number of cores.

argv <- commandArgs(trailingOnly = TRUE)
args <- suppressWarnings(as.numeric(argv))
samples <- if (length(args) >= 1L) args[1L] else 500
refits <- if (length(args) >= 2L) args[2L] else 199
cores <- if (length(args) >= 3L) args[3L] else 4
boot_samples <- if (length(args) >= 4L) args[4L] else samples
profile <- if (length(args) >= 5L) args[5L] > 0 else TRUE
out_file <- if (length(argv) >= 6L) argv[6L] else file.path(tempdir(), "coverage.rds")

suppressPackageStartupMessages(library(sorvane))
library(parallel)

# Two Coxian(2): one that 200 times hardly tell from an exponential (the
# log-likelihood ratio to the best exponential is often below 2), one whose
# phases are well apart.
models <- list(
  `Coxian(2), near exponential` = list(prob = c(0.4, 0.6), rate = c(3, 0.7)),
  `Coxian(2), phases apart` = list(prob = c(0.3, 0.7), rate = c(10, 0.5)),
  `Coxian(3)` = list(prob = c(0.5, 0.3, 0.2), rate = c(8, 2, 0.4)))
n <- 200
level <- 0.95

# The rate of exponential censoring that censors a share `share` of the
# times: P(C < T) = 1 - E exp(-c T).
censoring_rate <- function(m, share) {
  uniroot(function(c) 1 - integrate(function(t) exp(-c * t) * dcox(t, m$prob, m$rate), 0, Inf)$value - share,
          c(1e-6, 100))$root
}

one_sample <- function(m, censor_rate, times, boot) {
  t <- rcox(n, m$prob, m$rate)
  cens <- if (censor_rate > 0) rexp(n, censor_rate) else rep(Inf, n)
  seen <- t <= cens
  x <- pmin(t, cens)
  fit <- suppressWarnings(fitcox(x, length(m$rate), censored = !seen))
  truth <- c(median = qcox(0.5, m$prob, m$rate),
             S1 = pcox(times[1L], m$prob, m$rate, lower.tail = FALSE),
             S2 = pcox(times[2L], m$prob, m$rate, lower.tail = FALSE))
  covers <- function(interval, b = NULL, boot_type = "percentile", held = "fixed") {
    qm <- predict(fit, type = "quantile", p = 0.5, interval = interval, boot = b, level = level,
                  boot_type = boot_type, held = held)
    qs <- predict(fit, times = times, interval = interval, boot = b, level = level,
                  boot_type = boot_type, held = held)
    lo <- c(qm$lower, qs$lower)
    hi <- c(qm$upper, qs$upper)
    lo <= truth & truth <= hi
  }
  V <- fit$vcov
  exp_loglik <- fitcox(x, 1, censored = !seen)$loglik
  out <- c(held = anyNA(V) && !all(is.na(V)), close = fit$loglik - exp_loglik < 2,
           delta = suppressWarnings(covers("delta")),
           delta_freed = suppressWarnings(covers("delta", held = "freed")))
  if (profile)
    out <- c(out, profile = covers("profile"))
  if (boot) {
    for (bt in c("nonparametric", "parametric")) {
      b <- boot_coxfit(fit, R = refits, type = bt, seed = sample.int(.Machine$integer.max, 1L))
      name <- if (bt == "nonparametric") "boot" else "pboot"
      res <- lapply(c(percentile = "percentile", bca = "bca", t = "t"),
                    function(k) covers("bootstrap", b, k))
      out <- c(out, unlist(setNames(res, paste0(name, "_", names(res)))))
    }
  }
  out
}
methods <- c("delta", "delta_freed", "profile", paste0(rep(c("boot", "pboot"), each = 3L), "_",
                                         c("percentile", "bca", "t")))

RNGkind("L'Ecuyer-CMRG")
set.seed(20270102)
rows <- list()
subsets <- list()
raw <- list()
started <- Sys.time()
for (name in names(models)) {
  m <- models[[name]]
  times <- qcox(c(0.25, 0.75), m$prob, m$rate)
  for (censored in c(FALSE, TRUE)) {
    cr <- if (censored) censoring_rate(m, 0.25) else 0
    streams <- vector("list", samples)
    s <- .Random.seed
    for (i in seq_len(samples)) {
      streams[[i]] <- s
      s <- nextRNGStream(s)
    }
    .Random.seed <- s
    res <- mclapply(seq_len(samples), function(i) {
      assign(".Random.seed", streams[[i]], envir = globalenv())
      tryCatch(one_sample(m, cr, times, i <= boot_samples), error = function(e) NULL)
    }, mc.cores = cores, mc.set.seed = FALSE)
    failed <- sum(vapply(res, is.null, NA))
    res <- res[!vapply(res, is.null, NA)]
    raw[[paste(name, if (censored) "censored" else "complete")]] <- res
    for (method in methods) {
      cols <- paste0(method, ".", c("median", "S1", "S2"))
      keep <- vapply(res, function(r) all(cols %in% names(r)), NA)
      M <- do.call(rbind, lapply(res[keep], function(r) r[cols]))
      if (is.null(M))
        next
      # The coverage of the samples whose fit holds a parameter at a bound,
      # and of those hardly better than the exponential's.
      for (sub in c("held", "close")) {
        f <- vapply(res[keep], function(r) r[[sub]] > 0, NA)
        if (any(f))
          subsets[[length(subsets) + 1L]] <- data.frame(
            model = name, data = if (censored) "censored" else "complete", method = method,
            subset = sub, samples = sum(f), median = mean(M[f, 1L], na.rm = TRUE),
            S1 = mean(M[f, 2L], na.rm = TRUE), S2 = mean(M[f, 3L], na.rm = TRUE))
      }
      # Samples without an interval (a fit whose information is not
      # positive definite has no delta interval) are counted apart.
      cov <- colMeans(M, na.rm = TRUE)
      k <- colSums(!is.na(M))
      rows[[length(rows) + 1L]] <- data.frame(
        model = name, data = if (censored) "censored" else "complete", method = method,
        quantity = c("median", sprintf("S(%.3g)", times[1L]), sprintf("S(%.3g)", times[2L])),
        coverage = unname(cov), mc_se = unname(sqrt(cov * (1 - cov) / k)), samples = unname(k),
        no_interval = unname(colSums(is.na(M))), failed = failed)
    }
    message(sprintf("%s %s done after %.0f s", name, if (censored) "censored" else "complete",
                    as.numeric(Sys.time() - started, units = "secs")))
  }
}
table <- do.call(rbind, rows)
print(table, digits = 3, row.names = FALSE)
subsets <- do.call(rbind, subsets)
print(subsets, digits = 3, row.names = FALSE)
saveRDS(list(table = table, subsets = subsets, raw = raw), out_file)
