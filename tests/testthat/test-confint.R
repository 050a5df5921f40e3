# confint() of a fit: Wald intervals on the log and logit scales, profile
# intervals of the exact likelihood, both inside the parameters' ranges.

set.seed(21)
xc <- rcox(250, c(0.5, 0.3, 0.2), c(8, 2, 0.4))
cc <- runif(250) < 0.25
fitc <- fitcox(xc, 3, censored = cc)

# The log-likelihood of (prob, rate) for the data, from dcox and pcox.
loglik_of <- function(x, cens, prob, rate)
  sum(dcox(x[!cens], prob, rate, log = TRUE)) + sum(pcox(x[cens], prob, rate, lower.tail = FALSE, log.p = TRUE))

test_that("the exponential's intervals have their closed forms", {
  set.seed(4)
  t <- rexp(60, 0.5)
  cen <- runif(60) < 0.3
  fit <- fitcox(t, 1, censored = cen)
  d <- sum(!cen)
  total <- sum(t)
  lam <- d / total
  expect_equal(fit$rate, lam)
  # The observed information is d / rate^2, so the log rate's standard
  # error is 1 / sqrt(d).
  expect_equal(unname(confint(fit, "rate1")[1, ]), lam * exp(c(-1, 1) * qnorm(0.975) / sqrt(d)),
               tolerance = 1e-6)
  # The profile is the log-likelihood itself: d log(r / lam) - (r - lam) total.
  drop <- function(r) d * log(r / lam) - (r - lam) * total + qchisq(0.9, 1) / 2
  want <- c(uniroot(drop, c(lam / 10, lam), tol = 1e-12)$root, uniroot(drop, c(lam, 10 * lam), tol = 1e-12)$root)
  expect_equal(unname(confint(fit, 2, level = 0.9, method = "profile")[1, ]), want, tolerance = 1e-7)
  expect_equal(unname(confint(fit, "prob1", method = "profile")[1, ]), c(1, 1))
})

test_that("profile limits are where the re-maximised exact log-likelihood has dropped by qchisq(level, 1) / 2", {
  ci <- confint(fitc, method = "profile", level = 0.9)
  lmax <- loglik_of(xc, cc, fitc$prob, fitc$rate)
  expect_equal(lmax, fitc$loglik, tolerance = 1e-10)
  pn <- 3
  # The others maximised by optim: log rates and the log-ratios of the
  # other probabilities to one of them, from the fit.
  profile <- function(name, v) {
    j <- as.integer(substring(name, 5))
    if (startsWith(name, "rate")) {
      build <- function(th) {
        r <- fitc$rate
        r[-j] <- exp(th[1:2])
        p <- exp(c(th[3:4], 0))
        list(prob = p / sum(p), rate = replace(r, j, v))
      }
      p0 <- pmax(fitc$prob, 1e-9)
      th <- c(log(fitc$rate[-j]), log(p0[1:2] / p0[3]))
    } else {
      others <- setdiff(1:pn, j)
      build <- function(th) {
        p <- numeric(pn)
        p[j] <- v
        e <- exp(c(th[4], 0))
        p[others] <- (1 - v) * e / sum(e)
        list(prob = p, rate = exp(th[1:3]))
      }
      p0 <- pmax(fitc$prob[others], 1e-9)
      th <- c(log(fitc$rate), log(p0[1] / p0[2]))
    }
    o <- optim(th, function(th) { cx <- build(th); -loglik_of(xc, cc, cx$prob, cx$rate) },
               method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
    o <- optim(o$par, function(th) { cx <- build(th); -loglik_of(xc, cc, cx$prob, cx$rate) },
               method = "Nelder-Mead", control = list(reltol = 1e-14, maxit = 5000))
    -o$value
  }
  for (name in rownames(ci)) {
    for (v in ci[name, ]) {
      expect_true(v > 0 && (v < 1 || startsWith(name, "rate")), label = name)
      expect_equal(lmax - profile(name, v), qchisq(0.9, 1) / 2, tolerance = 1e-4,
                   label = paste(name, v))
    }
  }
})

test_that("Wald and profile intervals stay inside the parameters' ranges, on a table of fits", {
  set.seed(9)
  fits <- list(
    tiny = fitcox(c(0.3, 1.2, 0.7, 2.5, 0.1, 0.9), 2),
    # Erlang data: the fit has equal rates and probabilities at 0.
    boundary = fitcox(rgamma(60, 3, 3), 3),
    censored = fitc)
  for (name in names(fits)) {
    fit <- fits[[name]]
    est <- coef(fit)
    for (method in c("wald", "profile")) {
      ci <- confint(fit, method = method)
      lab <- paste(name, method)
      ok <- !is.na(ci[, 1])
      expect_true(all(ci[ok, 1] <= est[ok] + 1e-9 & est[ok] <= ci[ok, 2] + 1e-9), label = lab)
      p <- startsWith(rownames(ci), "prob")
      expect_true(all(ci[p & ok, ] >= 0 & ci[p & ok, ] <= 1), label = lab)
      expect_true(all(ci[!p & ok, ] >= 0), label = lab)
    }
    # Wald's limits are unknown only where the fit holds a parameter at a
    # bound; the profile has them all.
    expect_identical(is.na(confint(fit)[, 1]), is.na(diag(vcov(fit))), label = name)
    expect_false(anyNA(confint(fit, method = "profile")), label = name)
  }
  # A probability the fit holds at 0 has its profile interval from 0.
  held <- which(fits$boundary$prob == 0)
  expect_true(length(held) > 0)
  expect_true(all(confint(fits$boundary, held, method = "profile")[, 1] == 0))
})

test_that("confint takes parameters by name or number, as stats does", {
  ci <- confint(fitc, c("rate1", "prob2"), level = 0.8)
  expect_identical(dimnames(ci), list(c("rate1", "prob2"), c("10 %", "90 %")))
  expect_identical(confint(fitc, c(4, 2), level = 0.8), ci)
  expect_error(confint(fitc, "shape"), "'parm'")
  expect_error(confint(fitc, 7), "'parm'")
  expect_error(confint(fitc, level = 2), "'level'")
})
