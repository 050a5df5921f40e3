# predict() of a fit: values, delta-method standard errors against finite
# differences written here, intervals inside the range of each quantity.

set.seed(3)
fit2 <- fitcox(rcox(200, c(0.4, 0.6), c(3, 0.7)), 2)
x3 <- rcox(150, c(0.3, 0.2, 0.5), c(6, 2, 1.5))
fit3c <- fitcox(x3, 3, censored = runif(150) < 0.3)

# The delta method's standard errors of fun(prob, rate), by central
# differences in the free parameters: the probabilities the fit does not
# hold at 0 except the largest (which is 1 minus the others) and the rates
# of reachable phases, with the covariance of those from vcov(fit).
fd_se <- function(fit, fun) {
  V <- vcov(fit)
  pn <- fit$pn
  ref <- which.max(fit$prob)
  fp <- setdiff(which(!is.na(diag(V))[seq_len(pn)]), ref)
  fr <- which(!is.na(diag(V))[pn + seq_len(pn)])
  th <- c(fit$prob[fp], fit$rate[fr])
  at <- function(th) {
    p <- fit$prob
    r <- fit$rate
    p[fp] <- th[seq_along(fp)]
    p[ref] <- 1 - sum(p[-ref])
    r[fr] <- th[length(fp) + seq_along(fr)]
    fun(p, r)
  }
  G <- sapply(seq_along(th), function(i) {
    h <- 1e-5 * th[i]
    up <- th
    dn <- th
    up[i] <- up[i] + h
    dn[i] <- dn[i] - h
    (at(up) - at(dn)) / (2 * h)
  })
  G <- matrix(G, ncol = length(th))
  Vf <- V[c(fp, pn + fr), c(fp, pn + fr)]
  sqrt(rowSums((G %*% Vf) * G))
}

test_that("predicted values are those of the fitted Coxian", {
  cx <- coxian(fit3c$prob, fit3c$rate)
  t <- c(0, 0.05, 0.7, 3, 12)
  p <- c(0.01, 0.5, 0.99)
  cases <- list(survival = pcox(t, cx, lower.tail = FALSE), cdf = pcox(t, cx),
                density = dcox(t, cx), hazard = hcox(t, cx), cumhaz = Hcox(t, cx))
  for (type in names(cases))
    expect_identical(predict(fit3c, type = type, times = t)$estimate, cases[[type]], label = type)
  expect_identical(predict(fit3c, type = "quantile", p = p)$estimate, qcox(p, cx))
  expect_identical(predict(fit3c, type = "mean")$estimate, mean(cx))
  # By default, at the data's distinct times.
  expect_identical(predict(fit3c)$time, sort(unique(x3)))
  expect_identical(predict(fit3c, newdata = data.frame(time = t))$time, t)
})

test_that("delta-method standard errors agree with finite differences under vcov", {
  # Times in the body and in both tails (F near 1e-6 and S near 1e-9), where
  # the derivatives are formed from the tail that holds the digits.
  t <- c(0.002, 0.3, 1.5, 6, 25)
  p <- c(1e-4, 0.5, 0.999)
  for (fit in list(fit2, fit3c)) {
    cases <- list(
      survival = function(pr, r) pcox(t, pr, r, lower.tail = FALSE),
      cdf = function(pr, r) pcox(t, pr, r),
      density = function(pr, r) dcox(t, pr, r),
      hazard = function(pr, r) hcox(t, pr, r),
      cumhaz = function(pr, r) Hcox(t, pr, r))
    for (type in names(cases)) {
      got <- predict(fit, type = type, times = t, se.fit = TRUE)$se
      expect_equal(got, fd_se(fit, cases[[type]]), tolerance = 1e-5,
                   label = paste(fit$pn, type))
    }
    expect_equal(predict(fit, type = "quantile", p = p, se.fit = TRUE)$se,
                 fd_se(fit, function(pr, r) qcox(p, pr, r)), tolerance = 1e-5)
    expect_equal(predict(fit, type = "mean", se.fit = TRUE)$se,
                 fd_se(fit, function(pr, r) mcox(1, pr, r)), tolerance = 1e-5)
  }
})

test_that("delta intervals lie inside the range of the quantity, on a table of fits", {
  set.seed(5)
  fits <- list(
    tiny = fitcox(c(0.3, 1.2, 0.7, 2.5, 0.1, 0.9), 2),
    exponential = fitcox(rexp(20, 2), 1),
    boundary = fit3c,
    # Erlang data: the fit has equal rates.
    equal_rates = fitcox(rgamma(80, 3, 3), 3),
    censored_tail = fitcox(rexp(40), 2, censored = rep(c(FALSE, TRUE), 20)))
  t <- c(0, 1e-6, 0.01, 0.5, 2, 8, 60)
  for (name in names(fits)) {
    fit <- fits[[name]]
    for (type in c("survival", "cdf", "density", "hazard", "cumhaz")) {
      r <- predict(fit, type = type, times = t, interval = "delta", level = 0.99)
      lab <- paste(name, type)
      ok <- !is.na(r$lower)
      expect_true(all(r$lower[ok] <= r$estimate[ok] & r$estimate[ok] <= r$upper[ok]), label = lab)
      expect_true(all(r$lower[ok] >= 0), label = lab)
      if (type %in% c("survival", "cdf"))
        expect_true(all(r$upper[ok] <= 1), label = lab)
    }
    r <- predict(fit, type = "quantile", p = c(0.001, 0.5, 0.999), interval = "delta")
    expect_true(all(r$lower > 0 & r$lower <= r$estimate & r$estimate <= r$upper), label = name)
  }
  # S is 1 at time 0 whatever the parameters: a point, not an interval.
  r <- predict(fit2, times = 0, interval = "delta", se.fit = TRUE)
  expect_identical(c(r$se, r$lower, r$upper), c(0, 1, 1))
})

test_that("a simultaneous band holds the pointwise intervals and is reproducible", {
  t <- seq(0.05, 4, length.out = 60)
  seed <- .Random.seed
  a <- predict(fit3c, times = t, interval = "delta")
  b <- predict(fit3c, times = t, interval = "delta", band = "simultaneous")
  expect_identical(.Random.seed, seed)
  expect_identical(b, predict(fit3c, times = t, interval = "delta", band = "simultaneous"))
  z <- attr(b, "critical")
  # Between the pointwise value and Bonferroni's over the 60 times.
  expect_gt(z, qnorm(0.975))
  expect_lt(z, qnorm(1 - 0.025 / 60))
  expect_true(all(b$lower <= a$lower & a$upper <= b$upper))
})

test_that("a fit without a covariance has no delta intervals, and says so", {
  fit <- fit2
  fit$vcov[] <- NA
  expect_warning(r <- predict(fit, times = 1, interval = "delta", se.fit = TRUE), "boot_coxfit")
  expect_true(is.na(r$se) && is.na(r$lower) && is.na(r$upper))
})

test_that("predict says what is wrong with its arguments", {
  expect_error(predict(fit2, type = "quantile", p = 1), "strictly between 0 and 1")
  expect_error(predict(fit2, times = c(1, NA)), "without NA")
  expect_error(predict(fit2, times = -1), "non-negative")
  expect_error(predict(fit2, type = "quantile", times = 1), "takes 'p'")
  expect_error(predict(fit2, interval = "bootstrap"), "boot_coxfit")
  expect_error(predict(fit2, band = "simultaneous"), "needs interval")
  expect_error(predict(fit2, level = 95, interval = "delta"), "'level'")
})

test_that("held = \"freed\" takes the information with a probability held at 0 freed", {
  # Sums of two exponentials: the fit ends with prob1 at 0 (seed 1), where
  # the likelihood is concave across the bound; or (seed 2) where it is
  # not, and the freed information is not positive definite.
  set.seed(1)
  x <- rcox(300, c(0, 1), c(3, 1))
  fit <- fitcox(x, 2)
  expect_equal(fit$prob, c(0, 1))
  expect_true(is.na(vcov(fit)[1, 1]))
  # The observed information in (prob1, rate1, rate2), prob2 = 1 - prob1,
  # by second differences of the log-likelihood: forward in prob1 (which
  # cannot go below 0), central in the rates.
  ll <- function(th) loglikcox(x, c(th[1], 1 - th[1]), th[2:3], gradient = FALSE)$loglik
  th0 <- c(0, fit$rate)
  h <- c(1e-4, 1e-4 * fit$rate)
  e <- diag(3) * h
  H <- matrix(0, 3, 3)
  H[1, 1] <- (ll(th0 + 2 * e[, 1]) - 2 * ll(th0 + e[, 1]) + ll(th0)) / h[1]^2
  for (j in 2:3) {
    H[j, j] <- (ll(th0 + e[, j]) - 2 * ll(th0) + ll(th0 - e[, j])) / h[j]^2
    H[1, j] <- H[j, 1] <- (ll(th0 + e[, 1] + e[, j]) - ll(th0 + e[, 1] - e[, j]) -
                             ll(th0 + e[, j]) + ll(th0 - e[, j])) / (2 * h[1] * h[j])
  }
  H[2, 3] <- H[3, 2] <- (ll(th0 + e[, 2] + e[, 3]) - ll(th0 + e[, 2] - e[, 3]) -
                           ll(th0 - e[, 2] + e[, 3]) + ll(th0 - e[, 2] - e[, 3])) / (4 * h[2] * h[3])
  Vf <- solve(-H)
  t <- c(0.3, 1, 4)
  S <- function(th) pcox(t, c(th[1], 1 - th[1]), th[2:3], lower.tail = FALSE)
  G <- cbind((S(th0 + e[, 1]) - S(th0)) / h[1],
             (S(th0 + e[, 2]) - S(th0 - e[, 2])) / (2 * h[2]),
             (S(th0 + e[, 3]) - S(th0 - e[, 3])) / (2 * h[3]))
  ref <- sqrt(rowSums((G %*% Vf) * G))
  freed <- predict(fit, times = t, se.fit = TRUE, interval = "delta", held = "freed")
  fixed <- predict(fit, times = t, se.fit = TRUE, interval = "delta")
  expect_equal(freed$se, ref, tolerance = 2e-3)
  expect_true(all(freed$se > fixed$se))
  expect_true(all(freed$lower < fixed$lower & fixed$upper < freed$upper & freed$upper <= 1))
  set.seed(2)
  x2 <- rcox(300, c(0, 1), c(3, 1))
  fit2b <- fitcox(x2, 2)
  expect_true(is.na(vcov(fit2b)[1, 1]))
  expect_identical(predict(fit2b, times = t, se.fit = TRUE, held = "freed"),
                   predict(fit2b, times = t, se.fit = TRUE))
  # Nothing held: the same as vcov.
  expect_identical(predict(fit2, times = t, se.fit = TRUE, held = "freed"),
                   predict(fit2, times = t, se.fit = TRUE))
})
