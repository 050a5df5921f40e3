# Coxian regression fits: the exponential case against survreg, the
# covariate-free formula against fitcox, weights as repeated rows, the
# recovery of simulated models, and the errors of the formula interface.

skip_if_not_installed("survival")
library(survival)

set.seed(7)
n <- 150
sim <- data.frame(x1 = rnorm(n), x2 = factor(sample(c("u", "v", "w"), n, TRUE)))
sim$t <- rexp(n, exp(-(0.5 + 0.6 * sim$x1 - 0.4 * (sim$x2 == "v"))))
cz <- rexp(n, 0.4)
sim$s <- as.numeric(sim$t <= cz)
sim$tc <- pmin(sim$t, cz)
# interval-censored: the time known to lie between two visits
sim$L <- floor(sim$t * 2) / 2
sim$R <- sim$L + 0.5
sim$L[sim$L == 0] <- NA

exponential_cases <- list(
  complete = Surv(t) ~ x1 + x2,
  right = Surv(tc, s) ~ x1 + x2,
  interval = Surv(L, R, type = "interval2") ~ x1 + x2)

test_that("with one phase the models are survreg's exponential regression (ph coefficients negated)", {
  for (name in names(exponential_cases)) {
    f <- exponential_cases[[name]]
    ref <- survreg(f, data = sim, dist = "exponential")
    b <- coef(ref)[-1L]
    se <- sqrt(diag(vcov(ref)))[-1L]
    for (model in c("aft", "ph")) {
      fit <- fitcox(f, data = sim, pn = 1, model = model)
      sgn <- if (model == "aft") 1 else -1
      info <- paste(name, model)
      expect_s3_class(fit, c("coxreg", "coxfit"))
      expect_equal(coef(fit), sgn * b, tolerance = 1e-6, info = info)
      expect_equal(as.numeric(logLik(fit)), as.numeric(logLik(ref)), tolerance = 1e-6, info = info)
      expect_equal(sqrt(diag(vcov(fit)))[names(b)], se, tolerance = 1e-6, info = info)
      expect_equal(fit$rate, unname(exp(-coef(ref)[1L])), tolerance = 1e-6, info = info)
      expect_equal(attr(logLik(fit), "df"), 4L)  # three coefficients and the rate
      expect_equal(nobs(fit), n)
    }
  }
})

test_that("a formula without covariates is the ordinary fit of the times", {
  a <- fitcox(Surv(tc, s) ~ 1, data = sim, pn = 2)
  b <- fitcox(Surv(sim$tc, sim$s), pn = 2)
  expect_s3_class(a, "coxfit")
  expect_false(inherits(a, "coxreg"))
  expect_equal(a$loglik, b$loglik)
  expect_equal(a$prob, b$prob)
  expect_equal(a$rate, b$rate)
  # a numeric response is a vector of exact times, with covariates too
  c1 <- fitcox(t ~ 1, data = sim, pn = 1)
  expect_equal(c1$rate, 1 / mean(sim$t), tolerance = 1e-12)
  expect_equal(coef(fitcox(t ~ x1, data = sim, pn = 2)), coef(fitcox(Surv(t) ~ x1, data = sim, pn = 2)))
})

test_that("a case weight of 2 is the row repeated, and weight 0 leaves the row out", {
  w <- rep(c(1, 2, 0), length.out = n)
  rep_rows <- sim[rep(seq_len(n), w), ]
  for (model in c("aft", "ph")) {
    a <- fitcox(Surv(tc, s) ~ x1 + x2, data = sim, weights = w, pn = 2, model = model)
    b <- fitcox(Surv(tc, s) ~ x1 + x2, data = rep_rows, pn = 2, model = model)
    expect_equal(a$loglik, b$loglik, tolerance = 1e-8, info = model)
    expect_equal(coef(a), coef(b), tolerance = 1e-4, info = model)
    expect_equal(nobs(a), sum(w))
  }
})

test_that("an offset is a coefficient held at 1: for aft, the times divided by exp(offset)", {
  sim$o <- 0.3 * sim$x1
  a <- fitcox(Surv(tc, s) ~ x2 + offset(o), data = sim, pn = 2)
  sim$tco <- sim$tc * exp(-sim$o)
  b <- fitcox(Surv(tco, s) ~ x2, data = sim, pn = 2)
  # log f(t) = log f_scaled(t exp(-o)) - o for the exact times
  expect_equal(a$loglik, b$loglik - sum(sim$o[sim$s == 1]), tolerance = 1e-6)
  expect_equal(coef(a), coef(b), tolerance = 1e-4)
})

test_that("factors and interactions come through model.matrix, named as lm names them", {
  fit <- fitcox(Surv(tc, s) ~ x1 * x2, data = sim, pn = 1)
  expect_equal(names(coef(fit)), c("x1", "x2v", "x2w", "x1:x2v", "x1:x2w"))
  expect_equal(fit$xlevels, list(x2 = c("u", "v", "w")))
  expect_equal(rownames(vcov(fit)), c(names(coef(fit)), "prob1", "rate1"))
})

# Simulated Coxian models of two phases with two covariates: the estimates
# lie within a few standard errors of the truth, and the fit's maximum is
# at least the log-likelihood at the truth and at the end of long runs of
# the optimiser started from the truth.
recovery_cases <- list(list(model = "aft", seed = 11), list(model = "ph", seed = 12))

test_that("simulated models are recovered, and the fit is at the maximum", {
  prob <- c(0.35, 0.65)
  rate <- c(5, 0.8)
  beta <- c(x1 = 0.5, x2 = -0.8)
  for (case in recovery_cases) {
    set.seed(case$seed)
    m <- 2000
    d <- data.frame(x1 = rnorm(m), x2 = rbinom(m, 1, 0.5))
    lp <- drop(as.matrix(d) %*% beta)
    if (case$model == "aft") {
      t <- rcox(m, prob, rate) * exp(lp)
    } else {
      # S0(t)^c = U: S0(t) = U^(1/c), by the baseline's upper-tail quantile
      u <- runif(m)
      t <- qcox(log(u) / exp(lp), prob, rate, lower.tail = FALSE, log.p = TRUE)
    }
    cz <- rexp(m, 0.25)
    d$time <- pmin(t, cz)
    d$status <- as.numeric(t <= cz)
    fit <- fitcox(Surv(time, status) ~ x1 + x2, data = d, pn = 2, model = case$model)
    info <- case$model
    expect_true(fit$converged, info = info)
    se <- sqrt(diag(vcov(fit)))
    expect_true(all(abs(coef(fit) - beta) < 4 * se[names(beta)]), info = info)
    expect_true(all(abs(fit$rate - rate) < 4 * se[c("rate1", "rate2")]), info = info)
    at_truth <- sorvane:::reg_loglik_public(fit, beta, prob, rate)
    expect_gte(fit$loglik, at_truth - 1e-8)
    # a long run from the truth on the log-likelihood at the reported
    # parameters (log rates, the first probability on the logit scale)
    f <- function(par) {
      p1 <- plogis(par[3])
      r <- exp(par[4:5])
      if (!all(is.finite(r))) return(Inf)
      -sorvane:::reg_loglik_public(fit, par[1:2], c(p1, 1 - p1), r)
    }
    long <- optim(c(beta, qlogis(prob[1]), log(rate)), f, method = "BFGS",
                  control = list(maxit = 2000, reltol = 1e-14))
    expect_gte(fit$loglik, -long$value - 1e-6)
  }
})

error_cases <- list(
  list(call = quote(fitcox(~ x1, data = sim, pn = 1)), message = "needs a response"),
  list(call = quote(fitcox(x2 ~ x1, data = sim, pn = 1)), message = "must be a Surv object"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1, data = sim)), message = "'pn' must be given"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1, data = sim, pn = 1:2)), message = "single 'pn'"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1, data = sim, pn = 1, model = "cox")), message = "'model' must be"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1 + k, data = transform(sim, k = 3), pn = 1)),
       message = "'k' is constant"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1 + x3, data = transform(sim, x3 = 2 * x1 + 1), pn = 1)),
       message = "collinear: 'x3' is a linear combination"),
  list(call = quote(fitcox(Surv(tc, s) ~ x2 - 1, data = sim, pn = 1)), message = "collinear"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1, data = sim, pn = 1, censored = sim$s)),
       message = "censoring is in the response"),
  list(call = quote(fitcox(sim$tc, pn = 1, model = "ph")), message = "go with a formula"),
  list(call = quote(fitcox(Surv(tc, s) ~ x1, data = transform(sim, x1 = replace(x1, 3, NA)), pn = 1,
                           na.action = na.fail)), message = "missing values"))

test_that("the formula interface refuses what it cannot fit, saying why", {
  for (case in error_cases)
    expect_error(eval(case$call), case$message, info = deparse(case$call))
})

test_that("rows with NA are handled by na.action: left out by na.omit, and kept out of nobs", {
  d <- sim
  d$x1[c(3, 8)] <- NA
  fit <- fitcox(Surv(tc, s) ~ x1 + x2, data = d, pn = 1)
  ref <- fitcox(Surv(tc, s) ~ x1 + x2, data = d[-c(3, 8), ], pn = 1)
  expect_equal(nobs(fit), n - 2)
  expect_equal(fit$loglik, ref$loglik)
  expect_equal(as.vector(fit$na.action), c(3L, 8L))
  # subset works the same way
  sub <- fitcox(Surv(tc, s) ~ x1 + x2, data = sim, subset = -c(3, 8), pn = 1)
  expect_equal(coef(sub), coef(fitcox(Surv(tc, s) ~ x1 + x2, data = sim[-c(3, 8), ], pn = 1)))
})

test_that("vcov is the inverse of the observed information of the written log-likelihood", {
  # right-censored rows, two phases; the written log-likelihood by rows of
  # (prob, rate) matrices, in (b, prob1, rate1, rate2) with prob2 = 1 - prob1
  set.seed(5)
  m <- 400
  d <- data.frame(x1 = rnorm(m), x2 = rbinom(m, 1, 0.5))
  lp0 <- 0.5 * d$x1 - 0.8 * d$x2
  t <- rcox(m, c(0.35, 0.65), c(5, 0.8)) * exp(lp0)
  cz <- rexp(m, 0.3)
  d$time <- pmin(t, cz)
  d$status <- as.numeric(t <= cz)
  ev <- d$status == 1
  for (model in c("aft", "ph")) {
    fit <- fitcox(Surv(time, status) ~ x1 + x2, data = d, pn = 2, model = model)
    f <- function(par) {
      lp <- par[1] * d$x1 + par[2] * d$x2
      prob <- c(par[3], 1 - par[3])
      P <- matrix(prob, m, 2, byrow = TRUE)
      if (model == "aft") {
        R <- outer(exp(-lp), par[4:5])
        sum(dcox(d$time[ev], P[ev, ], R[ev, ], log = TRUE)) +
          sum(pcox(d$time[!ev], P[!ev, ], R[!ev, ], lower.tail = FALSE, log.p = TRUE))
      } else {
        lS <- pcox(d$time, prob, par[4:5], lower.tail = FALSE, log.p = TRUE)
        sum(lp[ev] + hcox(d$time[ev], prob, par[4:5], log = TRUE)) + sum(exp(lp) * lS)
      }
    }
    par <- c(coef(fit), fit$prob[1], fit$rate)
    expect_equal(f(par), fit$loglik, tolerance = 1e-12)
    k <- length(par)
    h <- 1e-4 * pmax(abs(par), 0.1)
    H <- matrix(0, k, k)
    for (i in 1:k) for (j in 1:k) {
      e_i <- replace(numeric(k), i, h[i])
      e_j <- replace(numeric(k), j, h[j])
      H[i, j] <- (f(par + e_i + e_j) - f(par + e_i - e_j) - f(par - e_i + e_j) + f(par - e_i - e_j)) /
        (4 * h[i] * h[j])
    }
    V <- solve(-H)
    keep <- c("x1", "x2", "prob1", "rate1", "rate2")
    expect_equal(unname(vcov(fit)[keep, keep]), V, tolerance = 1e-4, info = model)
  }
})

test_that("update refits with a changed formula or arguments, as update does for lm", {
  fit <- fitcox(Surv(tc, s) ~ x1, data = sim, pn = 1)
  wider <- update(fit, . ~ . + x2)
  direct <- fitcox(Surv(tc, s) ~ x1 + x2, data = sim, pn = 1)
  expect_equal(coef(wider), coef(direct))
  expect_equal(logLik(wider), logLik(direct))
  expect_equal(deparse(formula(wider)), "Surv(tc, s) ~ x1 + x2")
  ph <- update(fit, model = "ph")
  expect_equal(unname(coef(ph)), -unname(coef(fit)), tolerance = 1e-6)
  expect_equal(deparse(update(fit, . ~ . + x2, evaluate = FALSE)$x), "Surv(tc, s) ~ x1 + x2")
})

test_that("the default reaches the maximum of a long multi-start run (ph, 4 phases)", {
  # A proportional-hazards sample of 1000 rows, 30 % censored, on a
  # 4-phase baseline. The maximum, -328.1185, is that of
  # control = list(starts = 12, screen = 40); the default ended at
  # -328.9503 when its covariate-free starts finished the default number of
  # finalists.
  set.seed(9451)
  n <- 1000
  d <- data.frame(x1 = rbinom(n, 1, 0.5), x2 = rnorm(n))
  lp <- 0.5 * d$x1 - 0.3 * d$x2
  t <- qcox(log(runif(n)) * exp(-lp), c(0.1, 0.2, 0.3, 0.4), c(12, 6, 3, 1.5),
            lower.tail = FALSE, log.p = TRUE)
  e <- rexp(n)
  r <- uniroot(function(r) mean(e / r < t) - 0.3, c(1e-6, 1e6), tol = 1e-10)$root
  c0 <- e / r
  d$time <- pmin(t, c0)
  d$status <- as.numeric(t <= c0)
  fit <- fitcox(Surv(time, status) ~ x1 + x2, data = d, pn = 4, model = "ph")
  # the log-likelihood written here, at the fit's parameters
  b <- coef(fit)
  eta <- b[["x1"]] * d$x1 + b[["x2"]] * d$x2
  ev <- d$status == 1
  ll <- sum(eta[ev] + hcox(d$time[ev], fit$prob, fit$rate, log = TRUE)) +
    sum(exp(eta) * pcox(d$time, fit$prob, fit$rate, lower.tail = FALSE, log.p = TRUE))
  expect_equal(ll, fit$loglik, tolerance = 1e-10)
  expect_gt(ll, -328.1185 - 1e-3)
  expect_true(fit$converged)
})
