# simulate, anova and residuals of a fit.

set.seed(41)
diag_x <- rcox(300, c(0.3, 0.7), c(4, 0.8))
diag_c <- runif(300) < 0.3
diag_fit <- fitcox(diag_x, 2)

test_that("simulate follows stats' convention for the seed and the caller's stream", {
  s1 <- simulate(diag_fit, nsim = 3, seed = 123)
  expect_s3_class(s1, "data.frame")
  expect_identical(dim(s1), c(300L, 3L))
  expect_named(s1, paste0("sim_", 1:3))
  expect_identical(attr(s1, "seed"), structure(123, kind = as.list(RNGkind())))
  # The same seed, the same samples, and the caller's stream is untouched.
  set.seed(9)
  before <- .Random.seed
  s2 <- simulate(diag_fit, nsim = 3, seed = 123)
  expect_identical(.Random.seed, before)
  expect_identical(unclass(s2), unclass(s1))
  # Without a seed, the stream moves on, and the attribute is the state it
  # started from: restoring it gives the sample again.
  s3 <- simulate(diag_fit, nsim = 2)
  expect_false(identical(.Random.seed, before))
  expect_identical(attr(s3, "seed"), before)
  assign(".Random.seed", attr(s3, "seed"), envir = .GlobalEnv)
  expect_identical(unclass(simulate(diag_fit, nsim = 2))[1:2], unclass(s3)[1:2])
  # The samples are from the fitted Coxian (a loose check).
  expect_gt(suppressWarnings(stats::ks.test(unlist(s1), function(q) pcox(q, diag_fit))$p.value), 1e-3)
  expect_error(simulate(diag_fit, nsim = 0), "'nsim' must be")
})

test_that("anova: twice the log-likelihood difference, referred to chi-squared", {
  fits <- lapply(1:3, function(k) fitcox(diag_x, k))
  a <- anova(fits[[2]], fits[[1]], fits[[3]])
  expect_s3_class(a, "anova")
  expect_identical(a$pn, 1:3)
  ll <- c(sum(dcox(diag_x, fits[[1]], log = TRUE)), sum(dcox(diag_x, fits[[2]], log = TRUE)),
          sum(dcox(diag_x, fits[[3]], log = TRUE)))
  expect_equal(a$LR, c(NA, 2 * (ll[2] - ll[1]), 2 * (ll[3] - ll[2])), tolerance = 1e-9)
  expect_identical(a$`LR df`, c(NA, 2L, 2L))
  expect_equal(a$`Pr(>Chisq)`[-1], pchisq(a$LR[-1], 2, lower.tail = FALSE))
  expect_output(print(a), "conservative")
  # One fit of several sizes: its table, the same tests.
  multi <- suppressWarnings(fitcox(diag_x, 1:3))
  b <- anova(multi)
  expect_equal(b$LR, a$LR, tolerance = 1e-6)
  expect_error(anova(fits[[1]]), "two fits or more")
  expect_error(anova(fits[[1]], fitcox(diag_x[-1], 2)), "not of the same data")
  expect_error(anova(fits[[2]], fits[[2]]), "different sizes")
})

test_that("Cox-Snell residuals of a correct model are Exp(1), censored where the times are", {
  f <- fitcox(diag_x, 2)
  r <- residuals(f)
  expect_equal(as.vector(r), -pcox(diag_x, f, lower.tail = FALSE, log.p = TRUE), tolerance = 1e-12)
  expect_gt(stats::ks.test(as.vector(r), "pexp")$p.value, 1e-3)
  # Censored: the product-limit estimate of the residuals is close to
  # exp(-r) (written here, without survival).
  cens_time <- pmin(diag_x, ifelse(diag_c, diag_x * runif(300), Inf))
  g <- fitcox(cens_time, 2, censored = diag_c)
  rc <- residuals(g)
  expect_identical(attr(rc, "status"), as.numeric(!diag_c))
  o <- order(rc)
  at_risk <- rev(seq_along(rc))
  km <- cumprod(1 - attr(rc, "status")[o] / at_risk)
  expect_lt(max(abs(km - exp(-rc[o]))[rc[o] < 2]), 0.08)
  expect_equal(residuals(g, type = "martingale"), attr(rc, "status") - as.vector(rc))
})

test_that("martingale residuals of an exponential fit sum to zero (its score equation)", {
  skip_if_not_installed("survival")
  w <- runif(300, 0.2, 2)
  entry <- ifelse(runif(300) < 0.4, diag_x * runif(300), 0)
  cases <- list(right = fitcox(diag_x, 1, censored = diag_c, weights = w),
                truncated = fitcox(survival::Surv(entry, diag_x, !diag_c), 1, weights = w))
  for (name in names(cases)) {
    m <- residuals(cases[[name]], type = "martingale")
    expect_lt(abs(sum(w * m)), 1e-9 * sum(w), label = name)
  }
  # With delayed entry the residual is the hazard from entry to exit.
  r <- residuals(cases$truncated)
  expect_equal(as.vector(r), cases$truncated$rate * (diag_x - entry), tolerance = 1e-12)
  expect_error(residuals(fitcox(survival::Surv(diag_x, diag_x + 1, type = "interval2"), 1)),
               "not for left- or interval-censored")
})
