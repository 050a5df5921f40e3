# The exact quantile search: the cases where an unguarded Newton search
# failed, the ends of the doubles, a scan of random Coxians on both tails
# and both scales, and matrix rows.

u <- .Machine$double.eps / 2

# The distribution function of a chain of distinct rates, ending after its
# last phase, in closed form in MPFR: F(x) = 1 - sum_i B_i e^(-rate_i x),
# B_i = prod_(l != i) rate_l / (rate_l - rate_i). The sum cancels by many
# orders of magnitude in the lower tail, so it is formed at bits and at
# twice that, which must agree. Returns log F as a double.
hypoexponential_log_F <- function(x, rate, bits = 3000) {
  at <- function(b) {
    r <- Rmpfr::mpfr(rate, b)
    X <- Rmpfr::mpfr(x, b)
    n <- length(rate)
    total <- Rmpfr::mpfr(0, b)
    for (i in seq_len(n)) {
      others <- r[-i]
      B <- prod(others / (others - r[i]))
      total <- total + B * exp(-r[i] * X)
    }
    log(1 - total)
  }
  a <- at(bits)
  b <- at(2 * bits)
  stopifnot(abs(Rmpfr::asNumeric((a - b) / b)) < 1e-30)
  Rmpfr::asNumeric(b)
}

test_that("the search does not cycle where Newton's step bounces inside the bracket", {
  p10 <- c(rep(0.05, 9), 0.55)
  r10 <- 10 / (1:10)
  target <- 0.69333846983499825
  expect_silent(q <- qcox(target, p10, r10))
  expect_equal(q, 5.18106, tolerance = 1e-5)
  # Across the interval where the old search failed at 385 of 20001 points.
  p <- seq(0.693317, 0.693373, length.out = 2001)
  expect_silent(qs <- qcox(p, p10, r10))
  expect_false(is.unsorted(qs))
  # The search runs on S there (F > 1/2): S at the quantile is 1 - p to a
  # few units, allowing a few units of the last place of q (S' = -f).
  s <- 0.5 - p + 0.5
  back <- pcox(qs, p10, r10, lower.tail = FALSE)
  slack <- qs * dcox(qs, p10, r10) / s
  expect_true(all(abs(back / s - 1) <= 8 * u * (1 + slack)))
  skip_if_not_installed("Rmpfr")
  ref <- reference(q, p10, r10)
  expect_rel(ref[, "p"], target, 8 * u * (1 + q * ref[, "d"] / ref[, "s"]))
})

test_that("deep in the lower tail on the log scale the quantile is tiny but right", {
  set.seed(1)
  r <- 10^runif(35, -6, 6)
  prob <- c(rep(0, 34), 1)
  lp <- c(-800, -300)
  expect_silent(q <- qcox(lp, prob, r, log.p = TRUE))
  expect_true(all(is.finite(q) & q > 0))
  # Asked alone, the same.
  expect_identical(qcox(-800, prob, r, log.p = TRUE), q[1])
  expect_identical(qcox(-300, prob, r, log.p = TRUE), q[2])
  skip_if_not_installed("Rmpfr")
  # pcox is right there (against the MPFR closed form), and so is the
  # quantile: log F at q is lp to a few units of |lp|, allowing for a few
  # units of the last place of q (d log F / d log q = q f / F, about 35).
  ref <- vapply(q, hypoexponential_log_F, 0, rate = r)
  expect_log(pcox(q, prob, r, log.p = TRUE), ref, 8 * u)
  slope <- exp(log(q) + dcox(q, prob, r, log = TRUE) - ref)
  expect_true(all(abs(ref - lp) <= 8 * u * (abs(lp) + slope)))
})

test_that("the ends: 0 and 1, outside [0, 1], NA, the smallest and the largest doubles", {
  prob <- c(0.1, 0.3, 0.6)
  rate <- c(4, 2, 1.5)
  cases <- list(
    list(p = c(0, 1), lower = TRUE, log = FALSE, q = c(0, Inf)),
    list(p = c(0, 1), lower = FALSE, log = FALSE, q = c(Inf, 0)),
    list(p = c(-Inf, 0), lower = TRUE, log = TRUE, q = c(0, Inf)),
    list(p = c(-Inf, 0), lower = FALSE, log = TRUE, q = c(Inf, 0)),
    list(p = c(NA, NaN), lower = TRUE, log = FALSE, q = c(NA, NaN)),
    list(p = c(NA, NaN), lower = FALSE, log = TRUE, q = c(NA, NaN))
  )
  for (cs in cases)
    expect_identical(qcox(cs$p, prob, rate, lower.tail = cs$lower, log.p = cs$log), cs$q)
  expect_warning(q <- qcox(c(-0.5, 0.5, 1.5), prob, rate), "NaNs produced")
  expect_identical(is.nan(q), c(TRUE, FALSE, TRUE))
  expect_warning(q <- qcox(c(1e-3, -1), prob, rate, lower.tail = FALSE, log.p = TRUE), "NaNs produced")
  expect_identical(is.nan(q), c(TRUE, FALSE))

  # The smallest positive p has a positive quantile: the smallest double
  # where F reaches it. F(x) is about prob[1] rate[1] x near 0.
  tiny <- 4.9406564584124654e-324
  q <- qcox(tiny, prob, rate)
  expect_gt(q, 0)
  expect_gte(pcox(q, prob, rate), tiny)
  expect_identical(qcox(tiny, 1, 1e6), tiny)  # F(tiny) = 1e6 tiny already
  expect_equal(qcox(tiny, 1, 1, lower.tail = FALSE), -log(tiny), tolerance = 8 * u)
  # A quantile past the largest double is Inf; just inside it, finite.
  expect_identical(qcox(1e-300, 1, 1e-306, lower.tail = FALSE), Inf)
  expect_equal(qcox(1e-300, 1, 1e-305, lower.tail = FALSE), -log(1e-300) * 1e305, tolerance = 8 * u)
})

test_that("near log F = 0 the upper quantile is the far tail's, on every scale", {
  # For rates 4, 2, 1.5 the far upper tail is S = 3.84 e^(-1.5 q), up to a
  # factor 1 + O(e^(-q / 2)), exact in double beyond q = 80.
  prob <- c(0.1, 0.3, 0.6)
  rate <- c(4, 2, 1.5)
  c0 <- 0.6 * 4 * 2 / ((4 - 1.5) * (2 - 1.5))
  log_F <- c(-3.9e-305, -1e-200, -1e-60)
  closed <- (log(c0) - log(-log_F)) / 1.5  # S = -log F there
  expect_rel(qcox(log_F, prob, rate, log.p = TRUE), closed, 8 * u)
  expect_rel(qcox(-log_F, prob, rate, lower.tail = FALSE), closed, 8 * u)
  expect_rel(qcox(log(-log_F), prob, rate, lower.tail = FALSE, log.p = TRUE), closed, 8 * u)
})

test_that("pcox(qcox(p)) gives p back on both tails and scales for random Coxians", {
  # The search runs on the tail that is at most 1/2 at the quantile, which
  # keeps the digits (the other is 1 minus it): that tail, evaluated at q,
  # must give back its target to a few units, relative (on the natural
  # scale, where that target is a normal double; otherwise its log
  # relative), allowing for a few units of the last place of q; or, where
  # the engine's own values stir in their last digits, the target must lie
  # among the values at the doubles within 16 units of the last place of q.
  small <- function(q, prob, rate, lower, natural)
    pcox(q, prob, rate, lower.tail = lower, log.p = !natural)
  set.seed(23)
  for (i in 1:60) {
    pn <- sample(1:40, 1)
    rate <- 10^runif(pn, -3, 3)
    prob <- runif(pn) * rbinom(pn, 1, 0.6)
    prob[pn] <- prob[pn] + 0.05
    prob <- prob / sum(prob)
    for (lower in c(TRUE, FALSE)) for (logp in c(FALSE, TRUE)) {
      p <- if (logp) -10^runif(30, -300, 4) else
        pmin(c(10^runif(15, -300, 0), 1 - 10^runif(15, -16, 0)), 1 - 1e-16)
      q <- qcox(p, prob, rate, lower.tail = lower, log.p = logp)
      a <- if (logp) p else log(p)
      # Which tail the search used, its target on the natural scale, and
      # whether that is a normal double.
      lower_small <- if (lower) a < log(0.5) else a >= log(0.5)
      same <- lower_small == lower
      target <- if (logp) ifelse(same, exp(a), -expm1(a)) else ifelse(same, p, 0.5 - p + 0.5)
      natural <- target >= .Machine$double.xmin
      log_target <- ifelse(same, a, log(-expm1(a)))
      info <- sprintf("Coxian %d (%d phases), lower.tail = %s, log.p = %s", i, pn, lower, logp)
      expect_true(all(is.finite(q) & q > 0), info = info)
      failures <- character(0)
      for (j in seq_along(p)) {
        t <- if (natural[j]) target[j] else log_target[j]
        ulp <- if (q[j] < .Machine$double.xmin) 2^-1074 else 2^(floor(log2(q[j])) - 52)
        xs <- pmax(0, q[j] + (-16:16) * ulp)
        v <- small(xs, prob, rate, lower_small[j], natural[j])
        scale <- if (natural[j]) t else abs(t)
        err <- abs(v[17] - t) / scale
        slope <- exp(log(q[j]) + dcox(q[j], prob, rate, log = TRUE) -
                       pcox(q[j], prob, rate, lower.tail = lower_small[j], log.p = TRUE)) /
          (if (natural[j]) 1 else abs(t))
        among <- t >= min(v) - 16 * u * scale && t <= max(v) + 16 * u * scale
        # Below the doubles: the smallest positive double, where F passes p.
        below <- lower_small[j] && q[j] == 2^-1074 && v[17] >= t
        # On long chains the engine's own values stir by tens of units and
        # lean one way over many neighbouring doubles (a 38-phase chain: 23
        # to 114 units below the target over 33 doubles); there the search
        # may stop where they say the target is met, and a backward error
        # of up to 128 units (3e-14) is what the values allow.
        if (!(err <= 8 * u * (1 + slope) || err <= 128 * u || among || below))
          failures <- c(failures, sprintf("p = %.17g, q = %.17g: error %.3g u", p[j], q[j], err / u))
      }
      expect(length(failures) == 0, paste(info, paste(failures, collapse = "; ")))
    }
  }
})

test_that("qcox over matrix rows equals one call per row", {
  P <- rbind(c(0.2, 0.3, 0.5), c(0.5, 0.5, 0), c(0, 0, 1), c(0.2, 0.3, 0.5), c(1, 0, 0))
  R <- rbind(c(3, 1, 2), c(1, 2, NA), c(4, 4, 4), c(3, 1, 2), c(1e-3, 5, 5))
  loop <- function(p, P, R, ...) {
    n <- max(length(p), nrow(P))
    p <- rep_len(p, n)
    vapply(seq_len(n), function(i) {
      r <- (i - 1L) %% nrow(P) + 1L
      k <- max(which(P[r, ] > 0))
      qcox(p[i], P[r, 1:k], R[r, 1:k], ...)
    }, 0)
  }
  p <- c(1e-300, 1e-6, 0.3, 0.5, 0.9, 1 - 1e-12, 0, 1, NA)
  for (lower in c(TRUE, FALSE)) {
    expect_identical(qcox(p, P, R, lower.tail = lower), loop(p, P, R, lower.tail = lower))
    lp <- c(-1e4, -800, -1, -1e-300, 0, -Inf)
    expect_identical(qcox(lp, P, R, lower.tail = lower, log.p = TRUE),
                     loop(lp, P, R, lower.tail = lower, log.p = TRUE))
  }
  many <- runif(3000)
  expect_identical(qcox(many, P, R), loop(many, P, R))
  expect_warning(q <- qcox(c(0.5, 2), P[1:2, ], R[1:2, ]), "NaNs produced")
  expect_identical(is.nan(q), c(FALSE, TRUE))
  bad <- P
  bad[3, ] <- c(0.5, 0.6, 0)
  expect_error(qcox(0.5, bad, R), "row 3 .*sum to 1")
  expect_identical(qcox(numeric(0), P, R), numeric(0))
})
