# Predictions of Coxian regressions for covariate rows: the values against
# those of the row's distribution written here (the Coxian rate exp(-lp)
# for aft, S0^exp(lp) for ph), the delta-method standard errors against
# central differences of the prediction in the parameters, and the tools
# built on them (coxreg_coxian, anova, confint, plot).

skip_if_not_installed("survival")
library(survival)

set.seed(3)
n <- 300
d <- data.frame(z = rnorm(n), g = factor(sample(c("p", "q"), n, TRUE)))
t <- rcox(n, c(0.3, 0.7), c(4, 1)) * exp(0.4 * d$z - 0.5 * (d$g == "q"))
cz <- rexp(n, 0.3)
d$time <- pmin(t, cz)
d$status <- as.numeric(t <= cz)
fits <- list(aft = fitcox(Surv(time, status) ~ z + g, data = d, pn = 2, model = "aft"),
             ph = fitcox(Surv(time, status) ~ z + g, data = d, pn = 2, model = "ph"))
nd <- data.frame(z = c(-1, 0.5, 2), g = c("p", "q", "q"))
times <- c(0.05, 0.7, 3)
lp_nd <- function(fit) drop(cbind(nd$z, nd$g == "q") %*% coef(fit))

test_that("the linear predictor is x'b of the new rows, with its se from the coefficients' covariance", {
  for (fit in fits) {
    X <- cbind(nd$z, nd$g == "q")
    expect_equal(unname(predict(fit, nd)), drop(X %*% coef(fit)))
    V <- vcov(fit)[1:2, 1:2]
    expect_equal(unname(predict(fit, nd, se.fit = TRUE)$se.fit), sqrt(rowSums((X %*% V) * X)))
    # without newdata: the rows of the fit
    expect_equal(unname(predict(fit)), drop(cbind(d$z, d$g == "q") %*% coef(fit)))
  }
})

test_that("aft predictions are those of the Coxian the row implies", {
  fit <- fits$aft
  lp <- lp_nd(fit)
  for (i in seq_len(nrow(nd))) {
    cx <- coxreg_coxian(fit, nd[i, ])
    expect_equal(cx$rate, fit$rate * exp(-lp[i]))
    expect_equal(unname(predict(fit, nd[i, ], type = "survival", times = times)[1, ]),
                 pcox(times, fit$prob, fit$rate * exp(-lp[i]), lower.tail = FALSE), tolerance = 1e-13)
    expect_equal(unname(predict(fit, nd[i, ], type = "density", times = times)[1, ]),
                 dcox(times, cx), tolerance = 1e-13)
    expect_equal(unname(predict(fit, nd[i, ], type = "hazard", times = times)[1, ]),
                 hcox(times, cx), tolerance = 1e-13)
    expect_equal(unname(predict(fit, nd[i, ], type = "quantile", p = c(0.1, 0.5, 0.9))[1, ]),
                 qcox(c(0.1, 0.5, 0.9), cx), tolerance = 1e-13)
    expect_equal(unname(predict(fit, nd[i, ], type = "mean")), mcox(1, cx), tolerance = 1e-13)
  }
  expect_length(coxreg_coxian(fit, nd), 3L)
})

test_that("ph predictions are those of S0(t)^exp(lp), written on the log scale", {
  fit <- fits$ph
  lp <- lp_nd(fit)
  p0 <- fit$prob
  r0 <- fit$rate
  for (i in seq_len(nrow(nd))) {
    cc <- exp(lp[i])
    lS <- pcox(times, p0, r0, lower.tail = FALSE, log.p = TRUE)
    expect_equal(unname(predict(fit, nd[i, ], type = "survival", times = times)[1, ]),
                 pcox(times, p0, r0, lower.tail = FALSE)^cc, tolerance = 1e-13)
    expect_equal(unname(predict(fit, nd[i, ], type = "hazard", times = times)[1, ]),
                 cc * hcox(times, p0, r0), tolerance = 1e-13)
    expect_equal(unname(predict(fit, nd[i, ], type = "density", times = times)[1, ]),
                 cc * hcox(times, p0, r0) * exp(cc * lS), tolerance = 1e-13)
    q <- predict(fit, nd[i, ], type = "quantile", p = c(0.1, 0.5, 0.9))[1, ]
    expect_equal(unname(pcox(q, p0, r0, lower.tail = FALSE)^cc), 1 - c(0.1, 0.5, 0.9), tolerance = 1e-12)
    mean_ref <- integrate(function(t) pcox(t, p0, r0, lower.tail = FALSE)^cc, 0, Inf,
                          rel.tol = 1e-12)$value
    expect_equal(unname(predict(fit, nd[i, ], type = "mean")), mean_ref, tolerance = 1e-9)
  }
  expect_error(coxreg_coxian(fit, nd), "not a Coxian")
  # with one phase S0^c is the exponential of rate c times the baseline's
  f1 <- fitcox(Surv(time, status) ~ z + g, data = d, pn = 1, model = "ph")
  cx <- coxreg_coxian(f1, nd[3, ])
  expect_equal(cx$rate, f1$rate * exp(lp_nd(f1)[3]))
  expect_equal(unname(predict(f1, nd[3, ], type = "survival", times = times)[1, ]), exp(-cx$rate * times),
               tolerance = 1e-13)
})

# The prediction as a function of the parameters (b, prob, rate), through
# the fit object itself.
predict_at <- function(fit, par, row, type, at) {
  pn <- fit$pn
  nb <- length(coef(fit))
  fit$coefficients[] <- par[seq_len(nb)]
  fit$prob <- par[nb + seq_len(pn)]
  fit$rate <- par[nb + pn + seq_len(pn)]
  if (type == "quantile") predict(fit, row, type = type, p = at) else
    if (type == "mean") predict(fit, row, type = type) else predict(fit, row, type = type, times = at)
}

se_cases <- expand.grid(model = c("aft", "ph"), type = c("survival", "hazard", "density", "quantile", "mean"),
                        stringsAsFactors = FALSE)

test_that("delta-method standard errors equal those from central differences of the prediction", {
  for (k in seq_len(nrow(se_cases))) {
    fit <- fits[[se_cases$model[k]]]
    type <- se_cases$type[k]
    at <- if (type == "quantile") c(0.2, 0.7) else if (type == "mean") NULL else times[2:3]
    row <- nd[2, ]
    par <- c(coef(fit), fit$prob, fit$rate)
    V <- vcov(fit)
    V[is.na(V)] <- 0
    # probabilities move as free coordinates: prob2 = 1 - prob1
    nb <- length(coef(fit))
    G <- sapply(seq_along(par), function(j) {
      h <- 1e-6 * max(abs(par[j]), 1e-3)
      e <- replace(numeric(length(par)), j, h)
      if (j %in% (nb + 1:2)) {
        e[nb + 1:2] <- 0
        e[j] <- h
        e[setdiff(nb + 1:2, j)] <- -h
        return((predict_at(fit, par + e, row, type, at) - predict_at(fit, par - e, row, type, at)) / (4 * h))
      }
      (predict_at(fit, par + e, row, type, at) - predict_at(fit, par - e, row, type, at)) / (2 * h)
    })
    G <- matrix(G, ncol = length(par))
    se_num <- sqrt(rowSums((G %*% V) * G))
    got <- predict(fit, row, type = type, times = if (!type %in% c("quantile", "mean")) at,
                   p = if (type == "quantile") at else 0.5, se.fit = TRUE)$se.fit
    expect_equal(unname(as.vector(got)), se_num, tolerance = 1e-5,
                 info = paste(se_cases$model[k], type))
  }
})

test_that("anova gives likelihood ratios between nested fits and refuses others", {
  f0 <- fitcox(Surv(time, status) ~ 1, data = d, pn = 2)
  f1 <- fitcox(Surv(time, status) ~ z, data = d, pn = 2)
  f2 <- fits$aft
  a <- anova(f0, f1, f2)
  expect_equal(a$LR[-1], 2 * c(f1$loglik - f0$loglik, f2$loglik - f1$loglik))
  expect_equal(a$`LR df`[-1], c(1, 1))
  expect_equal(a$`Pr(>Chisq)`[3], pchisq(a$LR[3], 1, lower.tail = FALSE))
  # the order of the arguments does not matter
  expect_equal(anova(f2, f1)$LR[2], a$LR[3])
  expect_error(anova(f2, fits$ph), "different models")
  f_other <- fitcox(Surv(time, status) ~ z, data = d[-1, ], pn = 2)
  expect_error(anova(f2, f_other), "not of the same rows")
  fg <- fitcox(Surv(time, status) ~ g, data = d, pn = 2)
  expect_error(anova(f1, fg), "not nested")
})

test_that("confint gives Wald intervals of the coefficients", {
  fit <- fits$ph
  ci <- confint(fit, level = 0.9)
  se <- sqrt(diag(vcov(fit)))[1:2]
  expect_equal(unname(ci[, 1]), unname(coef(fit) - qnorm(0.95) * se))
  expect_equal(rownames(ci), c("z", "gq"))
  expect_equal(dim(confint(fit, "z")), c(1L, 2L))
})

test_that("plot draws fitted curves over the groups' Kaplan-Meier curves", {
  pdf(NULL)
  on.exit(dev.off())
  out <- plot(fits$aft, nd, group = "g")
  expect_equal(dim(out$survival), c(3L, 201L))
  expect_equal(out$survival[, 1], rep(1, 3))
  # a factor-only model draws every level by default
  fg <- fitcox(Surv(time, status) ~ g, data = d, pn = 1, model = "ph")
  out <- plot(fg)
  expect_equal(nrow(out$newdata), 2L)
})

test_that("predict refuses what it cannot give", {
  fit <- fits$aft
  expect_error(predict(fit, nd, type = "survival"), "needs 'times'")
  expect_error(predict(fit, nd, type = "quantile", p = 1), "strictly between 0 and 1")
  expect_error(predict(fit, nd, type = "survival", times = -1), "non-negative")
  expect_error(mean(fit), "coxreg_coxian")
  expect_error(boot_coxfit(fit, R = 2), "covariate-free")
})

test_that("summary gives the baseline's standard errors, with or without coefficients", {
  d$o <- 0.2 * d$z
  for (fit in list(fits$ph, fitcox(Surv(time, status) ~ offset(o), data = d, pn = 2))) {
    s <- summary(fit)
    p <- length(coef(fit))
    expect_equal(unname(s$baseline[, 2]), unname(sqrt(diag(vcov(fit)))[p + 1:4]))
    expect_equal(nrow(s$coefficients), p)
    expect_output(print(s), "baseline")
  }
})
