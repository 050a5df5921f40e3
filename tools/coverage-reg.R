# Coverage of the 95 % Wald intervals of the coefficients of Coxian
# regressions over repeated simulated samples: a baseline of pn 2 (prob
# 0.35, 0.65; rates 5, 0.8) or 4 (prob 0.1, 0.2, 0.3, 0.4; rates 6, 3,
# 1.5, 0.7), two covariates (x1 normal, x2 binary; beta 0.5, -0.8), 30 %
# right-censored in expectation, models aft and ph, fitted with the true pn.
# Rscript tools/coverage-reg.R [samples] [n] [cores] [pn]   (defaults 200 1000 3 2)
suppressPackageStartupMessages({ library(sorvane); library(survival); library(parallel) })
args <- commandArgs(TRUE)
samples <- if (length(args) >= 1L) as.integer(args[1L]) else 200L
n <- if (length(args) >= 2L) as.integer(args[2L]) else 1000L
cores <- if (length(args) >= 3L) as.integer(args[3L]) else 3L
pn <- if (length(args) >= 4L) as.integer(args[4L]) else 2L
prob <- if (pn == 4L) c(0.1, 0.2, 0.3, 0.4) else c(0.35, 0.65)
rate <- if (pn == 4L) c(6, 3, 1.5, 0.7) else c(5, 0.8)
beta <- c(x1 = 0.5, x2 = -0.8)
one <- function(seed, model) {
  set.seed(seed)
  d <- data.frame(x1 = rnorm(n), x2 = rbinom(n, 1, 0.5))
  lp <- drop(as.matrix(d) %*% beta)
  t <- if (model == "aft") rcox(n, prob, rate) * exp(lp) else
    qcox(log(runif(n)) / exp(lp), prob, rate, lower.tail = FALSE, log.p = TRUE)
  # exponential censoring at the rate that censors 30 % in expectation
  cr <- uniroot(function(l) mean(exp(-l * t)) - 0.7, c(1e-6, 1e3))$root
  cz <- rexp(n, cr)
  d$time <- pmin(t, cz)
  d$status <- as.numeric(t <= cz)
  fit <- suppressWarnings(fitcox(Surv(time, status) ~ x1 + x2, data = d, pn = pn, model = model))
  ci <- confint(fit)
  c(converged = fit$converged, censored = mean(d$status == 0),
    cover1 = ci[1, 1] <= beta[1] && beta[1] <= ci[1, 2],
    cover2 = ci[2, 1] <= beta[2] && beta[2] <= ci[2, 2],
    b1 = unname(coef(fit)[1]), b2 = unname(coef(fit)[2]),
    se1 = unname(sqrt(vcov(fit)[1, 1])), se2 = unname(sqrt(vcov(fit)[2, 2])))
}
for (model in c("aft", "ph")) {
  r <- do.call(rbind, mclapply(seq_len(samples), one, model = model, mc.cores = cores))
  k <- nrow(r)
  cov <- colMeans(r[, c("cover1", "cover2")])
  cat(sprintf("%s, pn %d: %d samples of n = %d, %.1f %% censored, %d converged\n", model, pn, k, n,
              100 * mean(r[, "censored"]), sum(r[, "converged"])))
  cat(sprintf("  coverage of 95 %% intervals: x1 %.3f, x2 %.3f (binomial se %.3f)\n",
              cov[1], cov[2], sqrt(0.95 * 0.05 / k)))
  cat(sprintf("  mean estimate: x1 %.4f, x2 %.4f (truth 0.5, -0.8); sd of estimates %.4f, %.4f; mean se %.4f, %.4f\n",
              mean(r[, "b1"]), mean(r[, "b2"]), sd(r[, "b1"]), sd(r[, "b2"]),
              mean(r[, "se1"]), mean(r[, "se2"])))
}
