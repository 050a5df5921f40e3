# Bootstrap refits: reproducible streams, the data each refit starts from,
# and the percentile intervals predict() forms from them.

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
})
