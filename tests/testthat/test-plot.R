# Plots of a fit over its data, and the nonparametric estimates they draw.

set.seed(31)
plot_x <- rcox(150, c(0.3, 0.7), c(3, 0.6))
plot_c <- runif(150) < 0.3
plot_w <- runif(150, 0.1, 2.5)

test_that("the product-limit estimate agrees with survival's, weights and delayed entry included", {
  skip_if_not_installed("survival")
  product_limit <- sorvane:::product_limit
  entry <- ifelse(runif(150) < 0.5, plot_x * runif(150), 0)
  time <- round(plot_x, 1) + 0.1  # ties between observed and censored times
  for (w in list(rep(1, 150), plot_w)) {
    for (e in list(numeric(150), entry)) {
      y <- if (any(e > 0)) survival::Surv(e, time, !plot_c) else survival::Surv(time, !plot_c)
      ref <- survival::survfit(y ~ 1, weights = w)
      keep <- ref$n.event > 0
      got <- product_limit(time, !plot_c, w, e)
      expect_equal(got$time, ref$time[keep])
      expect_equal(got$surv, ref$surv[keep], tolerance = 1e-12)
    }
  }
})

test_that("a fit's estimate is the same with survival and without it", {
  skip_if_not_installed("survival")
  estimate <- sorvane:::survival_estimate
  fits <- list(fitcox(plot_x, 2, weights = plot_w),
               fitcox(plot_x, 2, censored = plot_c, weights = plot_w),
               fitcox(survival::Surv(plot_x / 4, plot_x, !plot_c), 2))
  for (f in fits) {
    a <- estimate(f$data, have_survival = TRUE)
    b <- estimate(f$data, have_survival = FALSE)
    expect_equal(b$time, a$time)
    expect_equal(b$surv, a$surv, tolerance = 1e-12)
    expect_identical(b$name, a$name)
  }
  y <- survival::Surv(pmax(plot_x - 0.2, 0), plot_x + 0.1, type = "interval2")
  expect_null(estimate(fitcox(y, 1)$data, have_survival = FALSE))
})

test_that("the product-limit estimate on a small fixture, by hand", {
  # Times 1 (event, weight 2), 2 (censored, 1), 3 (event, 0.5), 3 (event,
  # 0.5), 4 (event, 1); the row at 4 enters at 2.5, after the row censored
  # at 2 has left, so it is in the risk set at 3 and 4 only.
  got <- sorvane:::product_limit(c(1, 2, 3, 3, 4), c(TRUE, FALSE, TRUE, TRUE, TRUE),
                                 c(2, 1, 0.5, 0.5, 1), c(0, 0, 0, 0, 2.5))
  expect_equal(got$time, c(1, 3, 4))
  # At 1: 4 at risk (not the late entry), 2 events; at 3: 2 at risk, 1
  # event; at 4: 1 at risk, 1 event.
  expect_equal(got$surv, c(1 - 2 / 4, (1 - 2 / 4) * (1 - 1 / 2), 0))
})

test_that("the histogram of a weighted fit holds the weighted share of each bin", {
  f <- fitcox(plot_x, 2, weights = plot_w)
  est <- sorvane:::survival_estimate(f$data)
  b <- c(0, 0.5, 1, 2, 4, 8, max(plot_x))
  s <- sorvane:::step_at(est, b)
  share <- -diff(s)
  byhand <- vapply(seq_len(length(b) - 1L), function(i)
    sum(plot_w[plot_x > b[i] & plot_x <= b[i + 1L]]), 0) / sum(plot_w)
  expect_equal(share, byhand, tolerance = 1e-12)
})

test_that("every type of plot draws on complete, censored, weighted and interval data", {
  fits <- list(complete = fitcox(plot_x, 2), censored = fitcox(plot_x, 2, censored = plot_c),
               weighted = fitcox(plot_x, 2, weights = plot_w),
               heavy = fitcox(c(plot_x, rexp(40, 0.005)), 3))
  if (requireNamespace("survival", quietly = TRUE)) {
    y <- survival::Surv(pmax(plot_x - 0.2, 0), ifelse(plot_c, Inf, plot_x + 0.1), type = "interval2")
    fits$interval <- fitcox(y, 2)
    fits$counting <- fitcox(survival::Surv(plot_x / 4, plot_x, !plot_c), 2)
  }
  pdf(NULL)
  on.exit(dev.off())
  for (name in names(fits))
    for (type in c("density", "cdf", "survival", "hazard", "cumhaz", "qq", "pp"))
      for (log in c("", "x", "xy"))
        expect_identical(plot(fits[[name]], type = type, log = log), fits[[name]],
                         info = paste(name, type, log))
  expect_identical(plot(fits$weighted, breaks = 7), fits$weighted)
  expect_identical(plot(fits$weighted, breaks = c(0, 1, 5, 20)), fits$weighted)
  expect_error(plot(fits$complete, log = "z"), "'log' must be")
  expect_error(plot(fits$complete, type = "density", breaks = "a"), NA)
  expect_error(plot(fits$complete, breaks = -1), "'breaks' must be")
  # Bands come from predict() where the package has it.
  if (exists("predict.coxfit", envir = asNamespace("sorvane"), inherits = FALSE)) {
    expect_no_warning(plot(fits$censored, type = "survival", ci = TRUE))
  } else {
    expect_warning(plot(fits$censored, type = "survival", ci = TRUE), "bands need predict")
  }
})
