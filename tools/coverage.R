# Coverage of the 95 % delta-method, profile-likelihood and bootstrap
# intervals of predict() by simulation: the median and S(t) at the true
# lower and upper quartiles, for samples of n = 200 from two Coxian(2) and a Coxian(3), complete and with
# independent exponential censoring of about a quarter of the times. Each
# sample is fitted with the true number of phases.
#
#   Rscript tools/coverage.R [samples] [bootstrap refits] [cores] [boot samples]
#
# (defaults 500, 199, 4, 500: the bootstrap intervals are formed for the
# first `boot samples` samples of each setting). Prints the table of
# coverages with their Monte Carlo standard errors, the samples with an
# interval and those without one (fit failures are counted in `failed`).
# Every sample draws from a random number stream of its own, so the table
# does not depend on the number of cores.

args <- as.numeric(commandArgs(trailingOnly = TRUE))
samples <- if (length(args) >= 1L) args[1L] else 500
refits <- if (length(args) >= 2L) args[2L] else 199
cores <- if (length(args) >= 3L) args[3L] else 4
boot_samples <- if (length(args) >= 4L) args[4L] else samples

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
  covers <- function(interval, b = NULL) {
    qm <- predict(fit, type = "quantile", p = 0.5, interval = interval, boot = b, level = level)
    qs <- predict(fit, times = times, interval = interval, boot = b, level = level)
    lo <- c(qm$lower, qs$lower)
    hi <- c(qm$upper, qs$upper)
    lo <= truth & truth <= hi
  }
  out <- c(delta = covers("delta"), profile = covers("profile"))
  if (boot) {
    b <- boot_coxfit(fit, R = refits, seed = sample.int(.Machine$integer.max, 1L))
    out <- c(out, bootstrap = covers("bootstrap", b))
  }
  out
}

RNGkind("L'Ecuyer-CMRG")
set.seed(20270102)
rows <- list()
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
    for (method in c("delta", "profile", "bootstrap")) {
      cols <- paste0(method, ".", c("median", "S1", "S2"))
      M <- do.call(rbind, lapply(res, function(r) if (all(cols %in% names(r))) r[cols]))
      if (is.null(M))
        next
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
saveRDS(table, file.path(tempdir(), "coverage.rds"))
