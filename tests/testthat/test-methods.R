# A fit used as the distribution it estimates, and the sizes of a
# multi-size fit.

set.seed(21)
methods_x <- rcox(200, c(0.3, 0.7), c(3, 0.6))
methods_c <- runif(200) < 0.25

test_that("a fit answers as the Coxian of its parameters, complete and censored", {
  fits <- list(complete = fitcox(methods_x, 2),
               censored = fitcox(methods_x, 2, censored = methods_c),
               weighted = fitcox(methods_x, 2, weights = rep(c(0.5, 1.5), 100)))
  probs <- c(0.05, 0.25, 0.5, 0.9)
  t <- c(0, 0.3, 1, 4, 12)
  for (f in fits) {
    cx <- coxian(f$prob, f$rate)
    expect_identical(quantile(f, probs), quantile(cx, probs))
    expect_identical(quantile(f), quantile(cx))
    expect_identical(quantile(f, 0.1, lower.tail = FALSE), quantile(cx, 0.1, lower.tail = FALSE))
    expect_identical(mean(f), mean(cx))
    expect_identical(median(f), median(cx))
    expect_identical(dcox(t, f), dcox(t, f$prob, f$rate))
    expect_identical(pcox(t, f, lower.tail = FALSE), pcox(t, f$prob, f$rate, lower.tail = FALSE))
    expect_identical(qcox(probs, f), qcox(probs, f$prob, f$rate))
    expect_identical(hcox(t, f), hcox(t, f$prob, f$rate))
    expect_identical(Hcox(t, f), Hcox(t, f$prob, f$rate))
    expect_identical(mcox(1:3, f), mcox(1:3, f$prob, f$rate))
    s <- summary(f)
    sc <- summary(cx)
    expect_identical(s[c("mean", "variance", "cv", "median")], sc[c("mean", "variance", "cv", "median")])
    # Independent of the package: the mean and variance of the chain from
    # the phase means, and the median where the distribution function
    # (a closed form for two phases) is one half.
    p <- f$prob
    r <- f$rate
    m1 <- p[1] / r[1] + p[2] * (1 / r[1] + 1 / r[2])
    m2 <- p[1] * 2 / r[1]^2 + p[2] * (2 / r[1]^2 + 2 / (r[1] * r[2]) + 2 / r[2]^2)
    expect_equal(mean(f), m1, tolerance = 1e-13)
    expect_equal(s$variance, m2 - m1^2, tolerance = 1e-11)
    surv <- function(q) {
      a <- r[1]
      b <- r[2]
      two <- if (abs(a - b) < 1e-9 * a) exp(-a * q) * (1 + a * q) else
        (b * exp(-a * q) - a * exp(-b * q)) / (b - a)
      p[1] * exp(-a * q) + p[2] * two
    }
    expect_equal(surv(median(f)), 0.5, tolerance = 1e-12)
  }
})

test_that("a distribution fit answers as its Coxian", {
  f <- fitcox_dist(function(x) dgamma(x, 2.5), 2)
  cx <- coxian(f$prob, f$rate)
  expect_identical(quantile(f, c(0.1, 0.5)), quantile(cx, c(0.1, 0.5)))
  expect_identical(mean(f), mean(cx))
  expect_identical(median(f), median(cx))
  expect_identical(pcox(2, f), pcox(2, f$prob, f$rate))
})

test_that("every size of a multi-size fit can be taken out, as its own fit", {
  skip_if_not_installed("survival")
  y <- survival::Surv(pmax(methods_x - 0.2, 0), ifelse(methods_c, Inf, methods_x + 0.1),
                      type = "interval2")
  cases <- list(right = list(x = methods_x, censored = methods_c),
                weighted = list(x = methods_x, weights = rep(c(0.5, 2), 100)),
                interval = list(x = y),
                counting = list(x = survival::Surv(methods_x / 4, methods_x, !methods_c)))
  for (case in names(cases)) {
    a <- cases[[case]]
    all_sizes <- suppressWarnings(do.call(fitcox, c(a, list(pn = 1:3))))
    for (k in 1:3) {
      # A size fitted alone takes the same path to within the optimiser's
      # tolerance (the sizes below it are fitted lightly on the way).
      one <- do.call(fitcox, c(a, list(pn = k)))
      taken <- fit_size(all_sizes, k)
      expect_s3_class(taken, "coxfit")
      expect_equal(taken$prob, one$prob, tolerance = 1e-5, info = case)
      expect_equal(taken$rate, one$rate, tolerance = 1e-5, info = case)
      expect_equal(taken$loglik, one$loglik, tolerance = 1e-9, info = case)
      expect_equal(taken$vcov, one$vcov, tolerance = 1e-3, info = case)
      expect_equal(taken$loglik, all_sizes$table$logLik[k], info = case)
      expect_null(taken$table)
      expect_identical(taken$data, all_sizes$data)
    }
  }
  expect_error(fit_size(all_sizes, 4), "one of the sizes fitted: 1, 2, 3")
  expect_error(fit_size(fitcox(methods_x, 2), 2), "holds a single size")
})
