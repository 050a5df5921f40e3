# Time per Coxian regression fit: n = 10^3 and 10^4, pn 2 and 4, two
# covariates, about 30 % right-censored, models aft and ph.
# Rscript tools/time-reg.R  (with sorvane installed or on .libPaths())
suppressPackageStartupMessages({ library(sorvane); library(survival) })
prob <- list(`2` = c(0.35, 0.65), `4` = c(0.1, 0.2, 0.3, 0.4))
rate <- list(`2` = c(5, 0.8), `4` = c(6, 3, 1.5, 0.7))
beta <- c(0.5, -0.8)
simulate_data <- function(n, pn, model, seed) {
  set.seed(seed)
  d <- data.frame(x1 = rnorm(n), x2 = rbinom(n, 1, 0.5))
  lp <- drop(as.matrix(d) %*% beta)
  p <- prob[[as.character(pn)]]
  r <- rate[[as.character(pn)]]
  t <- if (model == "aft") rcox(n, p, r) * exp(lp) else
    qcox(log(runif(n)) / exp(lp), p, r, lower.tail = FALSE, log.p = TRUE)
  # censoring rate tuned to about 30 %
  cr <- uniroot(function(l) mean(exp(-l * t)) - 0.7, c(1e-6, 1e3))$root
  cz <- rexp(n, cr)
  d$time <- pmin(t, cz)
  d$status <- as.numeric(t <= cz)
  d
}
rows <- list()
for (n in c(1e3, 1e4)) for (pn in c(2, 4)) for (model in c("aft", "ph")) {
  d <- simulate_data(n, pn, model, 1)
  el <- system.time(fit <- fitcox(Surv(time, status) ~ x1 + x2, data = d, pn = pn, model = model))[["elapsed"]]
  rows[[length(rows) + 1L]] <- data.frame(n = n, pn = pn, model = model, censored = round(mean(d$status == 0), 3),
                                          seconds = el, converged = fit$converged,
                                          b1 = coef(fit)[1], b2 = coef(fit)[2])
}
print(do.call(rbind, rows), row.names = FALSE)
