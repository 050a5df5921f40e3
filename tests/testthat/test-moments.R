# Moments of the Coxians of coxian_from_moments against the request, formed
# here independently: E[T^k] = k! alpha (-S)^(-k) 1 with the sub-generator
# built below and solve(), and integrate() of t^k dcox for a few.

ph_moments <- function(x, K) {
  n <- length(x$rate)
  reach <- rev(cumsum(rev(x$prob)))
  S <- diag(-x$rate, n)
  if (n > 1)
    for (k in 1:(n - 1))
      S[k, k + 1] <- if (reach[k] > 0) x$rate[k] * reach[k + 1] / reach[k] else 0
  M <- solve(-S)
  v <- rep(1, n)
  out <- numeric(K)
  for (k in 1:K) {
    v <- M %*% v
    out[k] <- factorial(k) * v[1]
  }
  out
}

# A result's record of its relative moment errors against those formed
# here, to 1e-13 absolute (both are rounded near 0) and 1e-6 relative.
expect_recorded_errors <- function(x, m) {
  got <- attr(x, "moment_error")
  ref <- ph_moments(x, length(m)) / m - 1
  expect_length(got, length(m))
  expect_true(all(abs(got - ref) <= 1e-13 + 1e-6 * abs(ref)),
              label = sprintf("recorded errors %s against %s", paste(signif(got, 3), collapse = " "),
                              paste(signif(ref, 3), collapse = " ")))
}

# Moments from the mean, the squared coefficient of variation and n3 =
# E[T^3] / (E[T] E[T^2]).
shape_moments <- function(mean, c2, n3 = NULL) {
  m <- c(mean, mean^2 * (1 + c2))
  if (!is.null(n3)) m <- c(m, n3 * m[1] * m[2])
  m
}

# The bounds of n3 for two phases at 3/2 <= n2 <= 2 (Telek and Heindl), and
# 3 n2 / 2 from below for n2 > 2.
two_phase_low <- function(n2) (9 * n2 - 12 + 3 * sqrt(2) * (2 - n2)^1.5) / n2
two_phase_high <- function(n2) 6 * (n2 - 1) / n2

test_that("two moments: the fewest phases, ceiling(1/SCV), match both", {
  cases <- data.frame(c2 = c(4, 1.5, 1, 0.75, 0.5, 0.3, 1 / 3, 0.2, 0.05, 1 / 64),
                      phases = c(2, 2, 1, 2, 2, 4, 3, 5, 20, 64))
  for (mean in c(1, 2.5e-3, 40)) {
    for (i in seq_len(nrow(cases))) {
      m <- shape_moments(mean, cases$c2[i])
      x <- coxian_from_moments(m)
      info <- sprintf("mean %g, SCV %g", mean, cases$c2[i])
      expect_s3_class(x, "coxian")
      expect_identical(length(x$rate), as.integer(cases$phases[i]), info = info)
      expect_rel(ph_moments(x, 2), m, 1e-12, info = info)
      expect_recorded_errors(x, m)
    }
  }
})

test_that("at SCV 1/n the result is the Erlang distribution of n phases", {
  for (n in c(2, 3, 7, 30)) {
    m <- c(2, 4 * (1 + 1 / n))
    for (x in list(coxian_from_moments(m), coxian_from_moments(m, pn = n))) {
      expect_identical(length(x$rate), as.integer(n))
      expect_equal(x$prob, c(rep(0, n - 1), 1))
      expect_equal(x$rate, rep(n / 2, n), tolerance = 1e-12)
    }
  }
})

test_that("the moments hold as integrals of the density", {
  for (m in list(c(1.5, 9), c(1, 1.3), c(2, 5.5, 20))) {
    x <- coxian_from_moments(m)
    got <- vapply(seq_along(m), function(k)
      integrate(function(t) t^k * dcox(t, x$prob, x$rate), 0, Inf, rel.tol = 1e-11)$value, 0)
    expect_rel(got, m, 1e-8)
  }
})

test_that("three moments with two phases exactly where the bounds of two phases allow", {
  # Points inside the bounds give two phases, points outside more; the
  # exponential's moments one.
  grid <- expand.grid(n2 = c(1.55, 1.7, 1.9, 1.99), at = c(-0.02, 0.02, 0.5, 0.98, 1.02))
  for (i in seq_len(nrow(grid))) {
    n2 <- grid$n2[i]
    lo <- two_phase_low(n2)
    hi <- two_phase_high(n2)
    n3 <- lo + grid$at[i] * (hi - lo)
    m <- shape_moments(3, n2 - 1, n3)
    x <- coxian_from_moments(m)
    inside <- grid$at[i] > 0 && grid$at[i] < 1
    info <- sprintf("n2 %g, n3 %g", n2, n3)
    if (inside) expect_identical(length(x$rate), 2L, info = info)
    else expect_gt(length(x$rate), 2L)
    expect_rel(ph_moments(x, 3), m, 1e-11, info = info)
  }
  for (n2 in c(2.2, 4, 50)) {
    for (f in c(0.98, 1.02, 3)) {
      m <- shape_moments(1, n2 - 1, f * 1.5 * n2)
      x <- coxian_from_moments(m)
      expect_identical(length(x$rate), if (f > 1) 2L else 3L, info = sprintf("n2 %g, f %g", n2, f))
      expect_rel(ph_moments(x, 3), m, 1e-11)
    }
  }
  expect_identical(length(coxian_from_moments(c(2, 8, 48))$rate), 1L)
  expect_gt(length(coxian_from_moments(c(2, 8, 50))$rate), 1L)
})

test_that("the moments of any Coxian of n phases are matched with n phases, and with at most n by the fewest", {
  set.seed(20)
  for (i in 1:300) {
    n <- sample(2:6, 1)
    rate <- exp(rnorm(n, 0, sample(c(0.05, 0.5, 1.5), 1)))
    # Now and then rates within 1e-4 of each other, where the squared
    # coefficient of variation is close to its bound 1/n.
    if (i %% 5 == 0) rate <- rate[1] * (1 + 1e-4 * runif(n))
    prob <- runif(n)^sample(c(0.3, 1, 4), 1)
    if (i %% 3 == 0) prob[-n] <- prob[-n] * 1e-3
    prob <- prob / sum(prob)
    m <- ph_moments(list(prob = prob, rate = rate), 3)
    info <- sprintf("case %d: prob %s, rate %s", i, paste(signif(prob, 4), collapse = " "),
                    paste(signif(rate, 4), collapse = " "))
    x <- coxian_from_moments(m, pn = n)
    expect_identical(length(x$rate), n, info = info)
    expect_rel(ph_moments(x, 3), m, 1e-10, info = info)
    y <- coxian_from_moments(m)
    expect_lte(length(y$rate), n)
    expect_rel(ph_moments(y, 3), m, 1e-10, info = info)
  }
})

test_that("moments of common distributions are matched exactly with any number of phases that allows them", {
  # Raw moments in closed form; each with the fewest phases and with pn up
  # to 64 wherever the squared coefficient of variation is at least 1/pn.
  dists <- list(
    weibull2 = gamma(1 + (1:3) / 2),
    weibull_half = gamma(1 + 2 * (1:3)),
    lognormal = exp((1:3) * 0.3 + (1:3)^2 * 0.8^2 / 2),
    gamma5 = c(5, 30, 210),
    uniform = 1 / (2:4),
    exponential = factorial(1:3)
  )
  for (nm in names(dists)) {
    m <- dists[[nm]]
    c2 <- m[2] / m[1]^2 - 1
    fewest <- coxian_from_moments(m)
    expect_rel(ph_moments(fewest, 3), m, 1e-10, info = nm)
    for (pn in c(2:9, 16, 33, 64)) {
      if (c2 * pn < 1) next
      for (k in 2:3) {
        x <- coxian_from_moments(m[1:k], pn = pn)
        info <- sprintf("%s, %d moments, pn %d", nm, k, pn)
        expect_identical(length(x$rate), as.integer(pn), info = info)
        if (k == 2 || pn >= length(fewest$rate))
          expect_rel(ph_moments(x, k), m[1:k], 1e-10, info = info)
        else
          expect_rel(ph_moments(x, 2), m[1:2], 1e-10, info = info)
      }
    }
  }
})

test_that("two moments with more phases than the fewest take the gamma's third moment", {
  for (c2 in c(0.3, 0.7, 2.5)) {
    m <- shape_moments(1.7, c2)
    gamma3 <- m[1]^3 * (1 + c2) * (1 + 2 * c2)
    for (pn in c(5, 8, 20)) {
      x <- coxian_from_moments(m, pn = pn)
      expect_rel(ph_moments(x, 3), c(m, gamma3), 1e-10, info = sprintf("SCV %g, pn %d", c2, pn))
    }
  }
})

test_that("with pn given, unreachable third moments give the first two and the closest third", {
  # Two phases: the bounds in closed form.
  cases <- data.frame(n2 = c(1.6, 1.75, 1.9, 1.75), side = c("high", "high", "low", "low"))
  for (i in seq_len(nrow(cases))) {
    n2 <- cases$n2[i]
    bound <- if (cases$side[i] == "high") two_phase_high(n2) else two_phase_low(n2)
    n3 <- bound * if (cases$side[i] == "high") 1.2 else 0.95
    m <- shape_moments(2, n2 - 1, n3)
    expect_silent(x <- coxian_from_moments(m, pn = 2))
    got <- ph_moments(x, 3)
    expect_rel(got[1:2], m[1:2], 1e-12)
    expect_rel(got[3] / (got[1] * got[2]), bound, 1e-10)
    expect_recorded_errors(x, m)
    expect_warning(coxian_from_moments(m, pn = 2, warn = TRUE), "cannot match all three moments")
  }
  # Above SCV 1 the bound 3/2 n2 of two phases is approached, not attained.
  m <- shape_moments(1, 2, 1.2 * 3)
  x <- coxian_from_moments(m, pn = 2)
  got <- ph_moments(x, 3)
  expect_rel(got[1:2], m[1:2], 1e-12)
  n3 <- got[3] / (got[1] * got[2])
  expect_gt(n3, 1.5 * 3)
  expect_lt(n3, 1.5 * 3 * 1.01)
  # The SCV of Erlang(pn) with another third moment: the Erlang itself.
  x <- coxian_from_moments(c(1, 1.25, 2), pn = 4)
  expect_equal(x$rate, rep(4, 4))
  expect_rel(ph_moments(x, 3), c(1, 1.25, 1.875), 1e-12)
})

test_that("the moments of a Coxian with fewer phases come with unreached phases where pn phases need them", {
  # Erlang(3) with pn = 4: four phases reach these moments only as a
  # limit, with a first phase of zero length.
  m <- c(1, 4 / 3, 20 / 9)
  x <- coxian_from_moments(m, pn = 4)
  expect_identical(length(x$rate), 4L)
  expect_rel(ph_moments(x, 3), m, 1e-12)
  # The exponential with pn = 3.
  x <- coxian_from_moments(c(0.5, 0.5, 0.75), pn = 3)
  expect_rel(ph_moments(x, 3), c(0.5, 0.5, 0.75), 1e-12)
})

test_that("moments within tol of the bound 1/n of the SCV are taken onto it", {
  m <- c(1, 4 / 3 * (1 - 1e-12))
  expect_identical(length(coxian_from_moments(m)$rate), 3L)
  x <- coxian_from_moments(m, pn = 3)
  expect_equal(x$rate, rep(3, 3))
  expect_error(coxian_from_moments(c(1, 4 / 3 * (1 - 1e-6)), pn = 3),
               "at least 1/3; these moments have 0.3333: use pn >= 4")
  expect_no_error(coxian_from_moments(c(1, 4 / 3 * (1 - 1e-6)), pn = 3, tol = 1e-5))
})

test_that("results scale with the mean", {
  base <- c(1, 1.4, 2.6)
  for (s in c(1e-6, 3, 1e5)) {
    for (pn in list(NULL, 6)) {
      a <- coxian_from_moments(base, pn = pn)
      b <- coxian_from_moments(base * s^(1:3), pn = pn)
      expect_equal(b$prob, a$prob, tolerance = 1e-12)
      expect_rel(b$rate * s, a$rate, 1e-12)
    }
  }
})

test_that("the data moments of fits give Coxians of every size from 2 to 64 that match the first two", {
  set.seed(3)
  samples <- list(rweibull(400, 2), rweibull(400, 0.6), rlnorm(400, 0, 1.2), runif(400),
                  c(runif(200) * 1e-3, rnorm(200, 10, 0.3)^2), rexp(400), 1 / runif(400)^0.4)
  for (s in samples) {
    m <- c(mean(s), mean(s^2), mean(s^3))
    c2 <- m[2] / m[1]^2 - 1
    sizes <- (2:64)[c2 * (2:64) > 1]
    worst <- 0
    for (k in sizes) {
      x <- coxian_from_moments(m, pn = k)
      got <- ph_moments(x, 3)
      recorded <- attr(x, "moment_error")
      worst <- max(worst, abs(got[1:2] / m[1:2] - 1),
                   abs(recorded - (got / m - 1)) / (1e-13 + 1e-6 * abs(got / m - 1)) * 1e-10,
                   if (length(x$rate) != k) Inf)
    }
    expect_lte(worst, 1e-10, label = sprintf("worst error at SCV %g", c2))
  }
})

test_that("more than three moments: exact where a Coxian of pn phases has them, the errors recorded", {
  x0 <- list(prob = c(0.25, 0.45, 0.3), rate = c(6, 2.2, 0.7))
  m5 <- ph_moments(x0, 5)
  x <- coxian_from_moments(m5)
  expect_identical(length(x$rate), 3L)
  expect_rel(ph_moments(x, 5), m5, 1e-9)
  # The same distribution, found from its five moments.
  grid <- c(0.1, 0.5, 1, 3)
  expect_rel(pcox(grid, x), pcox(grid, x0$prob, x0$rate), 1e-8)
  x <- coxian_from_moments(m5, pn = 5)
  expect_rel(ph_moments(x, 5), m5, 1e-9)
  # Four moments of it: matched with three phases.
  x <- coxian_from_moments(m5[1:4], pn = 3)
  expect_rel(ph_moments(x, 4), m5[1:4], 1e-8)
  # Seven moments that three phases cannot all match: a close fit whose
  # errors are those recorded.
  m7 <- ph_moments(list(prob = c(0.2, 0.2, 0.2, 0.4), rate = c(5, 1, 3, 0.8)), 7)
  x <- coxian_from_moments(m7, pn = 3)
  expect_recorded_errors(x, m7)
  expect_lt(max(abs(ph_moments(x, 7) / m7 - 1)), 0.05)
  expect_warning(coxian_from_moments(m7, pn = 3, warn = TRUE), "cannot match all 7 moments")
})

test_that("the result prints as a Coxian and works in the d/p/q functions", {
  x <- coxian_from_moments(c(1, 1.3))
  expect_output(print(x), "Coxian distribution, 4 phases")
  expect_equal(mean(x), 1)
  expect_true(is.finite(dcox(0.5, x)))
})

test_that("bad moments and arguments stop with a message naming the constraint", {
  cases <- list(
    list(args = list(moments = 1), msg = "at least two raw moments"),
    list(args = list(moments = "a"), msg = "numeric vector"),
    list(args = list(moments = c(1, NA)), msg = "must be finite"),
    list(args = list(moments = c(1, Inf)), msg = "must be finite"),
    list(args = list(moments = c(0, 1)), msg = "the mean E\\[T\\] = moments\\[1\\] must be positive, not 0"),
    list(args = list(moments = c(-1, 2)), msg = "must be positive, not -1"),
    list(args = list(moments = c(1, -2)), msg = "every raw moment of a positive random variable is positive"),
    list(args = list(moments = c(2, 3)), msg = "second moment must exceed the squared mean.*E\\[T\\^2\\] = 3, E\\[T\\]\\^2 = 4"),
    list(args = list(moments = c(2, 4)), msg = "second moment must exceed the squared mean"),
    list(args = list(moments = c(1, 2, 3.9)), msg = "E\\[T\\^3\\] = 3.9 is at most E\\[T\\^2\\]\\^2 / E\\[T\\] = 4"),
    list(args = list(moments = c(1, 2, 4)), msg = "has E\\[T\\] E\\[T\\^3\\] > E\\[T\\^2\\]\\^2"),
    list(args = list(moments = c(1, 2, 6, 17)), msg = "E\\[T\\^4\\] = 17 is at most E\\[T\\^3\\]\\^2 / E\\[T\\^2\\] = 18"),
    list(args = list(moments = c(1, 1.2), pn = 3),
         msg = "a Coxian of 3 phases has a squared coefficient of variation of at least 1/3; these moments have 0.2: use pn >= 5"),
    list(args = list(moments = c(1, 1.5), pn = 1),
         msg = "a Coxian of 1 phase has a squared coefficient of variation of at least 1/1; these moments have 0.5: use pn >= 2"),
    list(args = list(moments = c(1, 1 + 1e-4)), msg = "needs 10000 phases.*more than the 1000"),
    list(args = list(moments = c(1, 3, 9 * (1 + 1e-5))), msg = "need more than 1000 phases.*give 'pn'"),
    list(args = list(moments = c(1, 2), pn = 0), msg = "'pn' must be NULL or a single whole number"),
    list(args = list(moments = c(1, 2), pn = 2.5), msg = "'pn' must be NULL or a single whole number"),
    list(args = list(moments = c(1, 2), pn = c(2, 3)), msg = "'pn' must be NULL or a single whole number"),
    list(args = list(moments = c(1, 2), tol = -1), msg = "'tol' must be a single number"),
    list(args = list(moments = c(1, 2), warn = NA), msg = "'warn' must be TRUE or FALSE")
  )
  for (cs in cases)
    expect_error(do.call(coxian_from_moments, cs$args), cs$msg,
                 info = paste(deparse(cs$args), collapse = ""))
})
