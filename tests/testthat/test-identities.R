# Identities across the family: tails, logarithms, the integral of the
# density, quantiles.

test_that("the closed method's tails and logarithms are one distribution function", {
  for (cox in coxians[c("separated", "unsorted", "gaps", "equal_pair")]) {
    q <- c(0, 0.01, 0.3, 1, 2.5, 8)
    p <- function(...) pcox(q, cox$prob, cox$rate, ..., method = "closed")
    lower <- p()
    # The upper tail is 1 - lower formed in double precision, whatever the
    # arithmetic of the sums: within one rounding of 1 - lower (it is
    # formed as 0.5 - lower + 0.5, which may round twice below 1/4).
    upper <- p(lower.tail = FALSE)
    expect_lte(max(abs(upper - (1 - lower))), .Machine$double.eps / 2)
    expect_identical(upper[lower >= 0.25], 1 - lower[lower >= 0.25])
    expect_identical(p(log.p = TRUE), log(lower))
    expect_identical(p(lower.tail = FALSE, log.p = TRUE), log1p(-lower))
    expect_identical(dcox(q, cox$prob, cox$rate, log = TRUE, method = "closed"),
                     log(dcox(q, cox$prob, cox$rate, method = "closed")))
    expect_true(all(lower >= 0 & lower <= 1))
    expect_false(is.unsorted(lower))
  }
})

test_that("the exact method's tails are complementary and its logs are those of its values", {
  # Each tail is formed on its own, so they agree to rounding, not bit for bit.
  for (cox in coxians[c("separated", "unsorted", "gaps", "equal_pair")]) {
    q <- c(0, 0.01, 0.3, 1, 2.5, 8)
    F <- pcox(q, cox$prob, cox$rate)
    S <- pcox(q, cox$prob, cox$rate, lower.tail = FALSE)
    expect_equal(F + S, rep(1, length(q)), tolerance = 4e-16)
    # A log tail is that of the tail where it is below 1/2 and log1p of
    # minus the other where it is above: log of a rounded F near 1 would
    # lose the digits of its small complement.
    expect_equal(pcox(q, cox$prob, cox$rate, log.p = TRUE),
                 ifelse(F < 0.5, log(F), log1p(-S)), tolerance = 1e-14)
    expect_equal(pcox(q, cox$prob, cox$rate, lower.tail = FALSE, log.p = TRUE),
                 ifelse(S < 0.5, log(S), log1p(-F)), tolerance = 1e-14)
    expect_true(all(F >= 0 & F <= 1))
    expect_false(is.unsorted(F))
  }
})

test_that("the density integrates to the distribution function", {
  for (cox in coxians[c("separated", "wide", "gaps", "close", "erlang3")]) {
    for (q in c(0.2, 1, 4)) {
      area <- integrate(dcox, 0, q, prob = cox$prob, rate = cox$rate, rel.tol = 1e-10)$value
      # Both come from the same weights and rates, so they agree far better
      # than either agrees with the exact distribution; the equal rates'
      # cancellation leaves about 1e-9.
      expect_equal(area, pcox(q, cox$prob, cox$rate), tolerance = 1e-8)
    }
    whole <- integrate(dcox, 0, Inf, prob = cox$prob, rate = cox$rate, rel.tol = 1e-10)$value
    expect_equal(whole, 1, tolerance = 1e-8)
  }
})

test_that("qcox inverts pcox on both tails and both scales", {
  q <- c(0.01, 0.1, 0.5, 1, 2, 5, 10)
  for (cox in coxians[c("separated", "unsorted", "wide", "gaps", "equal_pair")]) {
    for (lower in c(TRUE, FALSE)) for (logp in c(FALSE, TRUE)) {
      p <- pcox(q, cox$prob, cox$rate, lower.tail = lower, log.p = logp)
      back <- qcox(p, cox$prob, cox$rate, lower.tail = lower, log.p = logp)
      # Where pcox is nearly flat on the scale asked for (p within 1e-6 of
      # 0 or 1 in double), its rounding alone moves the quantile by more.
      F <- pcox(q, cox$prob, cox$rate)
      well <- F > 1e-6 & F < 1 - 1e-6
      expect_equal(back[well], q[well], tolerance = 1e-10,
                   info = sprintf("lower.tail = %s, log.p = %s", lower, logp))
    }
  }
})

test_that("qcox finds a quantile for every p inside (0, 1), and pcox confirms it", {
  cox <- coxians$wide
  p <- c(1e-300, 1e-30, 1e-12, 1e-6, 0.25, 0.5, 0.75, 1 - 1e-6, 1 - 1e-12, 1 - 2^-52)
  for (lower in c(TRUE, FALSE)) {
    q <- qcox(p, cox$prob, cox$rate, lower.tail = lower)
    expect_true(all(is.finite(q) & q >= 0))
    # Monotone, up to the accuracy sought: below pcox's last digit several
    # p share one crossing.
    up <- if (lower) q else rev(q)
    expect_true(all(diff(up) >= -1e-10 * up[-1]))
  }
  # Where pcox has the digits, the quantile meets p.
  mid <- c(1e-6, 0.25, 0.5, 0.75)
  expect_equal(pcox(qcox(mid, cox$prob, cox$rate), cox$prob, cox$rate), mid, tolerance = 1e-9)
  # Exact zeros and ones are the ends of the support, on every scale.
  expect_identical(qcox(c(0, 1), cox$prob, cox$rate), c(0, Inf))
  expect_identical(qcox(c(0, 1), cox$prob, cox$rate, lower.tail = FALSE), c(Inf, 0))
  expect_identical(qcox(c(-Inf, 0), cox$prob, cox$rate, log.p = TRUE), c(0, Inf))
  expect_identical(qcox(c(-Inf, 0), cox$prob, cox$rate, lower.tail = FALSE, log.p = TRUE), c(Inf, 0))
})

test_that("qcox warns when the closed method's search stops at its iteration cap", {
  # The cap is far above what the search needs; lowered to 2 steps, the
  # search stops early at the points that have not converged and says so.
  # (The exact method's search keeps a bracket and has no cap to reach.)
  with_cap <- function(name, value, code) {
    ns <- asNamespace("sorvane")
    old <- get(name, ns)
    unlockBinding(name, ns)
    assign(name, value, ns)
    on.exit({
      assign(name, old, ns)
      lockBinding(name, ns)
    })
    code
  }
  cox <- coxians$gaps
  p <- c(1e-6, 0.3, 0.999)
  expect_silent(qcox(p, cox$prob, cox$rate))
  expect_silent(qcox(p, cox$prob, cox$rate, method = "closed"))
  expect_warning(with_cap("closed_quantile_iterations", 2L,
                          qcox(p, cox$prob, cox$rate, method = "closed")),
                 "did not converge at [1-3] of 3 points in 2 iterations")
})
