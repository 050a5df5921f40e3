# The Coxian object, objects in place of (prob, rate), and the phase-type
# conversions. References: expm's matrix exponential of the phase-type form
# and base R's solve for its moments.

# Density and upper tail of the phase-type distribution (alpha, S) at x.
ph_oracle <- function(x, alpha, S) {
  exit <- -rowSums(S)
  t(vapply(x, function(at) {
    row <- drop(alpha %*% as.matrix(expm::expm(S * at)))
    c(density = sum(row * exit), upper = sum(row))
  }, numeric(2)))
}

# E[T^k] = k! alpha (-S)^-k 1.
ph_moment <- function(k, alpha, S) {
  v <- rep(1, nrow(S))
  for (j in seq_len(k)) v <- j * solve(-S, v)
  sum(alpha * v)
}

cx <- list(prob = c(0.2, 0.3, 0.5), rate = c(3, 1, 2))

test_that("an object stands for its prob and rate in every function", {
  x <- coxian(cx$prob, cx$rate)
  pts <- c(0, 0.1, 1, 3, 10)
  expect_identical(dcox(pts, x), dcox(pts, cx$prob, cx$rate))
  expect_identical(dcox(pts, x, log = TRUE, method = "closed"),
                   dcox(pts, cx$prob, cx$rate, log = TRUE, method = "closed"))
  expect_identical(pcox(pts, x, lower.tail = FALSE), pcox(pts, cx$prob, cx$rate, lower.tail = FALSE))
  expect_identical(qcox(c(0.1, 0.9), x), qcox(c(0.1, 0.9), cx$prob, cx$rate))
  expect_identical(hcox(pts, x), hcox(pts, cx$prob, cx$rate))
  expect_identical(Hcox(pts, x), Hcox(pts, cx$prob, cx$rate))
  expect_identical(mcox(1:3, x), mcox(1:3, cx$prob, cx$rate))
  expect_identical(mgfcox(0.5, x), mgfcox(0.5, cx$prob, cx$rate))
  set.seed(1); a <- rcox(5, x)
  set.seed(1); expect_identical(a, rcox(5, cx$prob, cx$rate))
  # A plain list, and a fit, serve as well.
  expect_identical(dcox(pts, cx), dcox(pts, x))
  expect_error(dcox(1, x, cx$rate), "'rate' must not be given")
  expect_error(pcox(1, list(prob = 1)), "elements 'prob' and 'rate'")
  expect_error(coxian(c(0.5, 0.6), c(1, 2)), "sum to 1")
  expect_error(coxian(list(prob = 1, rate = -1)), "'rate' must be positive")
})

test_that("the fit of fitcox is a Coxian", {
  set.seed(3)
  fit <- fitcox(rcox(200, cx$prob, cx$rate), 2)
  x <- as_coxian(fit)
  expect_s3_class(x, "coxian")
  expect_identical(x$prob, fit$prob)
  expect_identical(coxian(fit), x)
  expect_identical(dcox(1:3, fit), dcox(1:3, fit$prob, fit$rate))
})

test_that("summary, mean and quantile agree with the phase-type form", {
  skip_if_not_installed("expm")
  x <- coxian(cx$prob, cx$rate)
  ph <- as_phasetype(x)
  s <- summary(x)
  m1 <- ph_moment(1, ph$alpha, ph$S)
  m2 <- ph_moment(2, ph$alpha, ph$S)
  expect_equal(s$mean, m1, tolerance = 1e-14)
  expect_equal(mean(x), m1, tolerance = 1e-14)
  expect_equal(s$variance, m2 - m1^2, tolerance = 1e-13)
  expect_equal(s$cv, sqrt(m2 - m1^2) / m1, tolerance = 1e-13)
  expect_equal(unname(ph_oracle(s$median, ph$alpha, ph$S)[, "upper"]), 0.5, tolerance = 1e-13)
  q <- quantile(x, c(0.1, 0.9))
  expect_named(q, c("10%", "90%"))
  expect_equal(unname(ph_oracle(q, ph$alpha, ph$S)[, "upper"]), c(0.9, 0.1), tolerance = 1e-13)
  # Nearly deterministic: 30 equal phases, where E[T^2] - E[T]^2 would lose
  # digits; the variance of the Erlang law is 30 / rate^2.
  e <- summary(coxian(c(rep(0, 29), 1), rep(1e3, 30)))
  expect_equal(e$variance, 30 / 1e6, tolerance = 1e-14)
})

test_that("print, format and summary", {
  x <- coxian(cx$prob, cx$rate)
  expect_snapshot({
    print(x)
    summary(x)
    format(x)
  })
  expect_identical(as.list(x), list(prob = cx$prob, rate = cx$rate))
})

test_that("plot draws each type", {
  x <- coxian(cx$prob, cx$rate)
  pdf(NULL)
  on.exit(dev.off())
  for (type in c("density", "cdf", "survival", "hazard", "cumhaz"))
    for (log in c("", "x", "xy"))
      expect_identical(plot(x, type = type, log = log), x)
  expect_error(plot(x, type = "qq"), "should be one of")
})

test_that("prob = c(1, 0, ...) is an exponential, and a sub-generator is refused", {
  # Stopping probabilities: prob[1] = 1 ends every path after phase 1, a
  # valid Coxian (fitted and padded ones take that form), not warned about.
  expect_no_warning(v <- dcox(1, c(1, 0, 0), c(2, 1, 1)))
  expect_equal(v, dexp(1, 2))
  expect_no_warning(dcox(1, 1, 2))
  expect_no_warning(dcox(1, c(0, 1), c(2, 1)))
  # An initial vector with a sub-generator, as actuar's dphtype takes them.
  S <- rbind(c(-2, 1), c(0, -1))
  expect_error(dcox(1, c(1, 0), S), "sub-generator.*coxian_from_phasetype")
  expect_error(pcox(1, c(0.5, 0.5), S), "sub-generator")
})

test_that("as_phasetype gives the initial vector and sub-generator", {
  skip_if_not_installed("expm")
  ph <- as_phasetype(cx)
  expect_identical(ph$alpha, c(1, 0, 0))
  pts <- c(0.1, 1, 4, 12)
  o <- ph_oracle(pts, ph$alpha, ph$S)
  expect_equal(dcox(pts, cx), o[, "density"], tolerance = 1e-13)
  expect_equal(pcox(pts, cx, lower.tail = FALSE), o[, "upper"], tolerance = 1e-13)
  skip_if_not_installed("actuar")
  expect_equal(actuar::dphtype(pts, ph$alpha, ph$S), dcox(pts, cx), tolerance = 1e-12)
})

# A random acyclic phase-type distribution with n states: upper triangular
# in the order ord, then its states permuted so that the sub-generator is not
# triangular as given.
random_acyclic <- function(n, seed) {
  set.seed(seed)
  lambda <- exp(runif(n, -2, 2))
  S <- diag(-lambda, n)
  for (i in seq_len(n - 1L)) {
    to <- (i + 1L):n
    w <- runif(length(to)) * (runif(length(to)) < 0.7)
    exit <- runif(1) * 0.5
    S[i, to] <- lambda[i] * (1 - exit) * w / max(sum(w), 1e-300)
  }
  alpha <- runif(n) * (runif(n) < 0.6)
  alpha[1L] <- alpha[1L] + 0.1
  alpha <- alpha / sum(alpha)
  perm <- sample(n)
  list(alpha = alpha[perm], S = S[perm, perm])
}

test_that("an acyclic phase-type distribution out of order becomes a canonical Coxian", {
  skip_if_not_installed("expm")
  pts <- c(0.05, 0.5, 2, 8, 25)
  for (case in list(c(3, 1), c(5, 2), c(6, 3), c(8, 4))) {
    ph <- random_acyclic(case[1], case[2])
    x <- coxian_from_phasetype(ph$alpha, ph$S)
    expect_s3_class(x, "coxian")
    expect_false(is.unsorted(rev(x$rate)))
    o <- ph_oracle(pts, ph$alpha, ph$S)
    expect_equal(dcox(pts, x), o[, "density"], tolerance = 1e-12, info = paste(case, collapse = " "))
    expect_equal(pcox(pts, x, lower.tail = FALSE), o[, "upper"], tolerance = 1e-12)
    expect_equal(mcox(2, x), ph_moment(2, ph$alpha, ph$S), tolerance = 1e-12)
  }
  # Equal rates on different branches.
  S <- matrix(c(-2, 1, 1, 0,  0, -2, 0, 1,  0, 0, -2, 2,  0, 0, 0, -1), 4, byrow = TRUE)
  x <- coxian_from_phasetype(c(1, 0, 0, 0), S)
  o <- ph_oracle(pts, c(1, 0, 0, 0), S)
  expect_equal(dcox(pts, x), o[, "density"], tolerance = 1e-12)
})

test_that("round trips: Coxian, phase-type, Coxian", {
  skip_if_not_installed("expm")
  pts <- c(0.05, 0.5, 2, 8, 25)
  cases <- list(cx, list(prob = c(0, 0, 1), rate = c(1, 1, 1)),
                list(prob = c(0.1, 0, 0.4, 0.5), rate = c(0.5, 4, 4, 1)),
                list(prob = 1, rate = 7))
  for (c0 in cases) {
    ph <- as_phasetype(c0)
    back <- coxian_from_phasetype(ph$alpha, ph$S)
    expect_equal(dcox(pts, back), dcox(pts, c0), tolerance = 1e-13)
    expect_equal(pcox(pts, back, lower.tail = FALSE), pcox(pts, c0, lower.tail = FALSE),
                 tolerance = 1e-13)
    # The canonical form is a fixed point.
    again <- as_phasetype(back)
    expect_equal(unclass(coxian_from_phasetype(again$alpha, again$S)), unclass(back),
                 tolerance = 1e-14)
  }
})

test_that("cyclic and invalid generators are refused", {
  expect_error(coxian_from_phasetype(c(1, 0), matrix(c(-2, 1, 1, -3), 2)), "not acyclic")
  S3 <- matrix(c(-1, 1, 0,  0, -1, 1,  1, 0, -1), 3, byrow = TRUE)
  expect_error(coxian_from_phasetype(c(1, 0, 0), S3), "cycle")
  expect_error(coxian_from_phasetype(c(0.5, 0.4), diag(-1, 2)), "sum to 1")
  expect_error(coxian_from_phasetype(c(1, 0), matrix(c(-1, 2, 0, -1), 2, byrow = TRUE)),
               "at most 0")
  expect_error(coxian_from_phasetype(c(1, 0), matrix(c(-1, -0.5, 0, -1), 2, byrow = TRUE)),
               "non-negative")
  expect_error(coxian_from_phasetype(1, diag(-1, 2)), "'alpha' has 1")
})

test_that("CF1 parameters: an initial vector over ascending rates", {
  skip_if_not_installed("expm")
  alpha <- c(0.3, 0.3, 0.4)
  rate <- c(1, 2, 5)
  x <- coxian_from_cf1(alpha, rate)
  # Entering phase i of the ascending chain runs through the n - i + 1
  # fastest rates: the reversed chain with the reversed vector.
  expect_equal(x$rate, c(5, 2, 1))
  expect_equal(x$prob, rev(alpha), tolerance = 1e-15)
  S <- diag(-rate)
  S[cbind(1:2, 2:3)] <- rate[1:2]
  pts <- c(0.1, 1, 5)
  expect_equal(dcox(pts, x), ph_oracle(pts, alpha, S)[, "density"], tolerance = 1e-13)
  expect_warning(coxian_from_cf1(alpha, c(2, 1, 5)), "ascending")
})
