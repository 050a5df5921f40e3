# predict(interval = "profile"): likelihood-based intervals of what a fit
# implies, against profiles written here: the exponential's in closed form,
# and a two-phase profile of S(t) by eliminating the last rate.

test_that("profile intervals of an exponential fit are the closed-form likelihood intervals", {
  set.seed(3)
  x <- rexp(40, 2)
  cens <- runif(40) < 0.2
  fit <- fitcox(x, 1, censored = cens)
  d <- sum(!cens)
  total <- sum(x)
  rate_hat <- d / total
  ll <- function(r) d * log(r) - r * total
  drop <- qchisq(0.9, 1) / 2
  ends <- c(uniroot(function(r) ll(rate_hat) - ll(r) - drop, c(1e-6, rate_hat), tol = 1e-14)$root,
            uniroot(function(r) ll(rate_hat) - ll(r) - drop, c(rate_hat, 100), tol = 1e-14)$root)
  cases <- list(
    list(type = "survival", at = 0.7, want = sort(exp(-ends * 0.7))),
    list(type = "cdf", at = 0.2, want = sort(-expm1(-ends * 0.2))),
    list(type = "hazard", at = 1.3, want = ends),
    list(type = "cumhaz", at = 2, want = 2 * ends),
    list(type = "quantile", at = 0.9, want = sort(-log(0.1) / ends)),
    list(type = "mean", at = NULL, want = sort(1 / ends)))
  for (cs in cases) {
    args <- list(fit, type = cs$type, interval = "profile", level = 0.9)
    if (cs$type == "quantile") args$p <- cs$at else if (!is.null(cs$at)) args$times <- cs$at
    r <- do.call(predict, args)
    expect_equal(c(r$lower, r$upper), cs$want, tolerance = 1e-6, info = cs$type)
  }
})

test_that("a two-phase profile interval of S(t) matches the profile by elimination", {
  set.seed(11)
  x <- rcox(80, c(0.4, 0.6), c(3, 0.7))
  fit <- fitcox(x, 2)
  t0 <- 1.2
  S_of <- function(p1, r1, r2) pcox(t0, c(p1, 1 - p1), c(r1, r2), lower.tail = FALSE)
  loglik <- function(p1, r1, r2) sum(dcox(x, c(p1, 1 - p1), c(r1, r2), log = TRUE))
  # The profile of S(t0) = s: for each (prob1, rate1) the second rate that
  # gives S(t0) = s (S falls as it grows), the rest maximised by Nelder-Mead
  # from several starts.
  profile_at <- function(s) {
    neg <- function(v) {
      p1 <- plogis(v[1L])
      r1 <- exp(v[2L])
      g <- function(lr2) S_of(p1, r1, exp(lr2)) - s
      lo <- g(-20)
      hi <- g(10)
      if (!is.finite(lo) || !is.finite(hi) || lo < 0 || hi > 0)
        return(1e10)
      r2 <- exp(uniroot(g, c(-20, 10), tol = 1e-13)$root)
      -loglik(p1, r1, r2)
    }
    starts <- list(c(qlogis(min(max(fit$prob[1L], 0.01), 0.99)), log(fit$rate[1L])),
                   c(qlogis(min(max(fit$prob[2L], 0.01), 0.99)), log(fit$rate[2L])),
                   c(0, log(2)))
    best <- Inf
    for (st in starts) {
      r <- optim(st, neg, control = list(reltol = 1e-12, maxit = 2000))
      r <- optim(r$par, neg, control = list(reltol = 1e-14, maxit = 2000))
      best <- min(best, r$value)
    }
    -best
  }
  drop <- qchisq(0.95, 1) / 2
  s_hat <- pcox(t0, fit, lower.tail = FALSE)
  deficit <- function(s) fit$loglik - profile_at(s) - drop
  got <- predict(fit, times = t0, interval = "profile")
  # The profile's own crossings, bracketed around what predict found.
  lower <- uniroot(deficit, c(got$lower - 0.03, s_hat - 1e-3), tol = 1e-7)$root
  upper <- uniroot(deficit, c(s_hat + 1e-3, got$upper + 0.03), tol = 1e-7)$root
  expect_equal(c(got$lower, got$upper), c(lower, upper), tolerance = 1e-4)
})

test_that("profile intervals hold the estimate, stay in range and say what they cannot do", {
  set.seed(5)
  fit <- fitcox(rcox(150, c(0.3, 0.2, 0.5), c(6, 2, 1.5)), 3, censored = runif(150) < 0.3)
  r <- predict(fit, times = c(0, 0.5, 2), interval = "profile")
  expect_equal(c(r$lower[1L], r$upper[1L]), c(1, 1))
  expect_true(all(r$lower <= r$estimate & r$estimate <= r$upper))
  expect_true(all(r$lower[-1L] > 0 & r$upper[-1L] < 1 & r$lower[-1L] < r$upper[-1L]))
  q <- predict(fit, type = "quantile", p = c(0.1, 0.5), interval = "profile")
  expect_true(all(q$lower > 0 & q$lower < q$estimate & q$estimate < q$upper))
  expect_error(predict(fit, times = 1, interval = "profile", band = "simultaneous"), "pointwise")
})
