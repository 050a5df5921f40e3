# Bootstrap refits: reproducible streams, the data each refit starts from,
# and the percentile, BCa and studentized intervals predict() forms from
# them.

set.seed(8)
xb <- rcox(120, c(0.4, 0.6), c(3, 0.7))
cb <- runif(120) < 0.25
fitb <- fitcox(xb, 2, censored = cb)

test_that("refits are reproducible with a seed, for any number of cores, and leave the session's generator alone", {
  set.seed(99)
  kind <- RNGkind()
  state <- .Random.seed
  a <- boot_coxfit(fitb, R = 12, seed = 4)
  expect_identical(.Random.seed, state)
  expect_identical(RNGkind(), kind)
  b <- boot_coxfit(fitb, R = 12, seed = 4)
  expect_identical(a[c("prob", "rate", "loglik")], b[c("prob", "rate", "loglik")])
  # The first refits of a longer run are the refits of a shorter one.
  expect_identical(boot_coxfit(fitb, R = 5, seed = 4)$rate, a$rate[1:5, ])
  skip_on_os("windows")
  # Two cores at most, as R CMD check allows: each runs every other refit.
  p <- boot_coxfit(fitb, R = 12, seed = 4, cores = 2)
  expect_identical(p[c("prob", "rate", "loglik")], a[c("prob", "rate", "loglik")])
  expect_identical(.Random.seed, state)
  # The same with parametric refits; another seed gives other refits.
  q <- boot_coxfit(fitb, R = 6, type = "parametric", seed = 4)
  expect_identical(boot_coxfit(fitb, R = 6, type = "parametric", seed = 4, cores = 2)$rate, q$rate)
  expect_false(identical(boot_coxfit(fitb, R = 6, seed = 5)$rate, a$rate[1:6, ]))
  # Without a seed, the streams' seed is one draw of the session's generator.
  set.seed(1)
  boot_coxfit(fitb, R = 2)
  after <- .Random.seed
  set.seed(1)
  sample.int(.Machine$integer.max, 1L)
  expect_identical(after, .Random.seed)
})

test_that("the data a refit starts from have the fit's likelihood, for every kind of row", {
  skip_if_not_installed("survival")
  fit_rows <- sorvane:::fit_rows
  rows_data <- sorvane:::rows_data
  refit_rows <- sorvane:::refit_rows
  set.seed(2)
  t <- rcox(80, c(0.5, 0.5), c(2, 0.5))
  entry <- ifelse(seq_along(t) %% 4 == 0, t * runif(80), 0)
  lo <- t * runif(80, 0.5, 1)
  fits <- list(
    weighted = fitcox(t, 2, censored = seq_along(t) %% 5 == 0, weights = rep(1:4, 20)),
    fractional = fitcox(t, 2, weights = rep(c(0.5, 1.25), 40)),
    truncated = fitcox(survival::Surv(entry, t, seq_along(t) %% 3 > 0), 2),
    interval = fitcox(survival::Surv(ifelse(seq_along(t) %% 2 == 0, lo, t), t, type = "interval2"), 2))
  ctl <- sorvane:::fit_control(list(), NULL)
  for (name in names(fits)) {
    fit <- fits[[name]]
    a <- rows_data(fit_rows(fit))
    ll <- loglikcox(a$x, fit$prob, fit$rate, weights = a$weights, censored = a$censored,
                    gradient = FALSE)$loglik
    expect_equal(ll, fit$loglik, tolerance = 1e-10, label = name)
    # A refit of the data themselves stays at the fit.
    r <- refit_rows(fit_rows(fit), fit, ctl)
    expect_equal(r$loglik, fit$loglik, tolerance = 1e-8, label = name)
  }
  expect_error(boot_coxfit(fits$interval, R = 2, type = "parametric", seed = 1), "nonparametric")
  expect_error(boot_coxfit(fits$truncated, R = 2, type = "parametric", seed = 1), "nonparametric")
  # Fractional weights stay with their rows in a resample.
  r <- sorvane:::resample_rows(fit_rows(fits$fractional))
  expect_true(all(r$weights %in% (c(0.5, 1.25) %o% 1:20)))
})

test_that("the censoring distribution of the parametric bootstrap is the reverse Kaplan-Meier estimate", {
  skip_if_not_installed("survival")
  set.seed(6)
  t <- round(rexp(60), 1)  # ties between events and censorings
  cen <- runif(60) < 0.4
  w <- sample(1:3, 60, replace = TRUE)
  rows <- list(lo = t, hi = ifelse(cen, Inf, t), entry = rep(0, 60), weights = w)
  g <- sorvane:::censoring_distribution(rows)
  km <- survival::survfit(survival::Surv(t, cen) ~ 1, weights = w)
  at <- km$time[km$n.event > 0]
  expect_equal(g$at, c(at, Inf))
  expect_equal(1 - cumsum(g$mass)[seq_along(at)], km$surv[km$n.event > 0], tolerance = 1e-12)
  expect_equal(sum(g$mass), 1)
})

test_that("bootstrap intervals are the percentiles of the refits' values", {
  b <- boot_coxfit(fitb, R = 40, seed = 3)
  t <- c(0.2, 1, 3)
  p <- c(0.25, 0.5)
  S <- sapply(t, function(v) vapply(seq_len(b$R), function(r)
    pcox(v, b$prob[r, ], b$rate[r, ], lower.tail = FALSE), 0))
  Q <- sapply(p, function(v) vapply(seq_len(b$R), function(r)
    qcox(v, b$prob[r, ], b$rate[r, ]), 0))
  got <- predict(fitb, times = t, interval = "bootstrap", boot = b, level = 0.9, se.fit = TRUE)
  expect_equal(got$lower, apply(S, 2, quantile, 0.05, names = FALSE), tolerance = 1e-12)
  expect_equal(got$upper, apply(S, 2, quantile, 0.95, names = FALSE), tolerance = 1e-12)
  expect_equal(got$se, apply(S, 2, sd), tolerance = 1e-12)
  got <- predict(fitb, type = "quantile", p = p, interval = "bootstrap", boot = b)
  expect_equal(got$lower, apply(Q, 2, quantile, 0.025, names = FALSE), tolerance = 1e-12)
  # A simultaneous band over the times holds the pointwise intervals' level.
  band <- predict(fitb, times = seq(0.1, 3, by = 0.1), interval = "bootstrap", boot = b,
                  band = "simultaneous")
  expect_true(all(band$lower <= band$estimate & band$estimate <= band$upper & band$upper <= 1))
  expect_gt(attr(band, "critical"), 1.5)
  expect_output(print(b), "40 nonparametric refits")
})

test_that("boot_coxfit says what is wrong with its arguments", {
  expect_error(boot_coxfit(list(), R = 2), "fit of fitcox")
  expect_error(boot_coxfit(fitb, R = 0), "'R'")
  expect_error(boot_coxfit(fitb, R = 2, cores = 0), "'cores'")
  expect_error(boot_coxfit(fitb, R = 2, seed = "a"), "'seed'")
  expect_error(predict(fitb, interval = "bootstrap", boot = list()), "boot_coxfit")
  other <- boot_coxfit(fitcox(xb[-1], 2), R = 2, seed = 1)
  expect_error(predict(fitb, interval = "bootstrap", boot = other), "another fit")
  own <- boot_coxfit(fitb, R = 3, seed = 1)
  expect_error(predict(fitb, times = 1:2, boot = own, boot_type = "bca", band = "simultaneous"),
               "pointwise")
  own$vcov <- NULL
  expect_error(predict(fitb, times = 1, boot = own, boot_type = "t"), "covariances")
  expect_error(predict(fitb, times = 1, boot = own, boot_type = "basic"), "should be one of")
})

# BCa and studentized intervals of an exponential fit, against the formulas
# written out here: the rate's estimate is events over total time, so each
# row's influence on it is known in closed form, and the delta method's
# standard error of log(mean) is 1 / sqrt(events).
bca_reference <- function(est, v, a, level) {
  m <- length(v)
  z0 <- qnorm((sum(v < est) + 0.5 * sum(v == est)) / m)
  z <- qnorm(c((1 - level) / 2, (1 + level) / 2))
  quantile(v, pnorm(z0 + (z0 + z) / (1 - a * (z0 + z))), names = FALSE, type = 7)
}

test_that("BCa intervals of an exponential fit follow the BCa formula with the closed-form influence", {
  set.seed(21)
  x <- rexp(60, 2)
  cens <- runif(60) < 0.3
  cases <- list(complete = rep(FALSE, 60), censored = cens)
  for (case in names(cases)) {
    delta <- !cases[[case]]
    fit <- fitcox(x, 1, censored = !delta)
    lambda <- sum(delta) / sum(x)
    expect_equal(fit$rate, lambda, tolerance = 1e-10)
    b <- boot_coxfit(fit, R = 150, seed = 7)
    # Influence on the rate: the score delta_i / lambda - t_i (times a
    # positive constant); on a decreasing function of the rate, its negative.
    infl <- delta / lambda - x
    acc <- function(L) sum(L^3) / (6 * sum(L^2)^1.5)
    lam <- b$rate[, 1]
    t <- c(0.1, 0.6)
    table <- list(
      list(type = "mean", at = NULL, est = 1 / lambda, v = 1 / lam, L = -infl),
      list(type = "quantile", at = 0.5, est = log(2) / lambda, v = log(2) / lam, L = -infl),
      list(type = "survival", at = t, est = exp(-lambda * t), v = outer(lam, t, function(l, s) exp(-l * s)),
           L = -infl),
      list(type = "hazard", at = t[1], est = lambda, v = lam, L = infl),
      list(type = "cdf", at = t, est = -expm1(-lambda * t), v = outer(lam, t, function(l, s) -expm1(-l * s)),
           L = infl))
    for (k in table) {
      v <- as.matrix(k$v)
      ref <- sapply(seq_along(k$est), function(j) bca_reference(k$est[j], v[, j], acc(k$L), 0.9))
      got <- if (k$type == "mean") predict(fit, type = "mean", interval = "bootstrap", boot = b,
                                           boot_type = "bca", level = 0.9) else if (k$type == "quantile")
        predict(fit, type = "quantile", p = k$at, interval = "bootstrap", boot = b, boot_type = "bca",
                level = 0.9) else
        predict(fit, type = k$type, times = k$at, interval = "bootstrap", boot = b, boot_type = "bca",
                level = 0.9)
      expect_equal(rbind(got$lower, got$upper), matrix(ref, 2), tolerance = 1e-7,
                   info = paste(case, k$type))
      expect_identical(attr(got, "boot_type"), "bca")
    }
  }
})

test_that("studentized intervals of an exponential fit use each refit's own standard error", {
  set.seed(22)
  x <- rexp(80, 0.5)
  fit <- fitcox(x, 1)
  b <- boot_coxfit(fit, R = 120, seed = 3)
  n <- length(x)
  # log(mean) has the delta standard error 1 / sqrt(n) at every refit (each
  # resample has n events); S(t) on log H = log(rate t) has the same.
  u <- -log(fit$rate)
  tt <- sqrt(n) * (-log(b$rate[, 1]) - u)
  q <- quantile(tt, c(0.025, 0.975), names = FALSE, type = 7)
  got <- predict(fit, type = "mean", interval = "bootstrap", boot = b, boot_type = "t")
  expect_equal(c(got$lower, got$upper), exp(u - rev(q) / sqrt(n)), tolerance = 1e-6)
  t0 <- 1.5
  uH <- log(fit$rate * t0)
  tH <- sqrt(n) * (log(b$rate[, 1] * t0) - uH)
  qH <- quantile(tH, c(0.025, 0.975), names = FALSE, type = 7)
  got <- predict(fit, times = t0, interval = "bootstrap", boot = b, boot_type = "t")
  expect_equal(c(got$lower, got$upper), exp(-exp(uH - qH / sqrt(n))), tolerance = 1e-6)
  expect_equal(attr(got, "replicates"), 120)
})

test_that("row scores are the derivatives of each row's log-likelihood term, for every kind of row", {
  skip_if_not_installed("survival")
  prob <- c(0.3, 0.5, 0.2)
  rate <- c(4, 1.5, 0.6)
  set.seed(5)
  t1 <- rcox(12, prob, rate)
  t2 <- t1 + rexp(12, 1)
  entry <- t1 * runif(12, 0, 0.5)
  status <- rep(c(1, 0, 3, 2), 3)
  fits <- list(
    interval = fitcox(survival::Surv(t1, t2, status, type = "interval"), 3),
    truncated = fitcox(survival::Surv(entry, t1, rep(c(1, 0), 6)), 3))
  for (kind in names(fits)) {
    # The scores at a point inside the parameters (small data sets fit on
    # the boundary).
    fit <- fits[[kind]]
    fit$prob <- prob
    fit$rate <- rate
    rows <- sorvane:::fit_rows(fit)
    term <- function(p, r) {
      S <- function(t) ifelse(is.finite(t), pcox(t, p, r, lower.tail = FALSE), 0)
      ifelse(rows$lo == rows$hi, log(dcox(rows$lo, p, r)), log(S(rows$lo) - S(rows$hi))) -
        log(S(rows$entry))
    }
    # Directions that keep the probabilities summing to 1: one probability
    # up and the largest down by as much, or one rate up.
    ref <- which.max(fit$prob)
    D <- diag(6)[, -ref]
    D[ref, seq_len(2)] <- -1
    par <- c(fit$prob, fit$rate)
    fd <- apply(D, 2, function(dir) {
      h <- 1e-6 * min(par[dir != 0])
      up <- par + h * dir
      dn <- par - h * dir
      (term(up[1:3], up[4:6]) - term(dn[1:3], dn[4:6])) / (2 * h)
    })
    expect_equal(sorvane:::row_scores(fit) %*% D, fd, tolerance = 1e-6, info = kind)
  }
})

test_that("BCa and studentized intervals lie in range, hold the estimate, and are reproducible across cores", {
  b <- boot_coxfit(fitb, R = 60, seed = 11)
  t <- c(0, 0.2, 1, 3)
  for (bt in c("bca", "t")) {
    s <- predict(fitb, times = t, interval = "bootstrap", boot = b, boot_type = bt)
    expect_true(all(s$lower >= 0 & s$lower <= s$estimate & s$estimate <= s$upper & s$upper <= 1),
                info = bt)
    expect_equal(s$lower[1], 1)
    f <- predict(fitb, type = "cdf", times = t, interval = "bootstrap", boot = b, boot_type = bt)
    expect_equal(f$lower, 1 - s$upper, tolerance = 1e-12)
    h <- predict(fitb, type = "hazard", times = t[-1], interval = "bootstrap", boot = b, boot_type = bt)
    expect_true(all(h$lower > 0 & h$lower <= h$estimate & h$estimate <= h$upper), info = bt)
    qq <- predict(fitb, type = "quantile", p = c(0.1, 0.5, 0.9), interval = "bootstrap", boot = b,
                  boot_type = bt)
    expect_true(all(qq$lower > 0 & qq$lower <= qq$estimate & qq$estimate <= qq$upper), info = bt)
  }
  skip_on_os("windows")
  b2 <- boot_coxfit(fitb, R = 60, seed = 11, cores = 2)
  expect_identical(b2$vcov, b$vcov)
  expect_identical(predict(fitb, times = t, boot = b2, boot_type = "t"),
                   predict(fitb, times = t, boot = b, boot_type = "t"))
})
