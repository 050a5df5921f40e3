# The exact evaluation (method = "exact", the default) of dcox, pcox, qcox,
# hcox and Hcox against 320-bit references (helper-mpfr.R) and R's exact
# exponential and gamma functions; identities across the family; the closed
# form kept as it was under method = "closed"; argument checks of the new
# functions.
#
# Accuracy asked of the exact evaluation, and so the tolerances below unless
# a comment says otherwise: values to 1e-13 relative in both tails down to
# 1e-300; logs to 1e-12 * max(1, |value|) down to -1e5. The hazard f / S is a
# ratio of two such values (2e-13). The cumulative hazard -log S is a log,
# to 1e-12 of its size; below 1 it is -log1p(-F), as exact as F (1e-13).

value_tol <- 1e-13
log_tol <- 1e-12
hazard_tol <- 2e-13
cumhaz_tol <- function(H) ifelse(H < 1, value_tol, log_tol)

# Every quantity of the interface at x, in the columns of reference().
interface_values <- function(x, prob, rate) {
  cbind(d = dcox(x, prob, rate), p = pcox(x, prob, rate),
        s = pcox(x, prob, rate, lower.tail = FALSE),
        log_d = dcox(x, prob, rate, log = TRUE), log_p = pcox(x, prob, rate, log.p = TRUE),
        log_s = pcox(x, prob, rate, lower.tail = FALSE, log.p = TRUE),
        h = hcox(x, prob, rate), log_h = hcox(x, prob, rate, log = TRUE),
        H = Hcox(x, prob, rate), log_H = Hcox(x, prob, rate, log = TRUE))
}

# Compares all columns; each named by the case.
expect_interface <- function(got, want, name) {
  for (col in c("d", "p", "s"))
    expect_rel(got[, col], want[, col], value_tol, info = paste(name, col))
  for (col in c("log_d", "log_p", "log_s", "log_h", "log_H"))
    expect_log(got[, col], want[, col], log_tol, info = paste(name, col))
  expect_rel(got[, "h"], want[, "h"], hazard_tol, info = paste(name, "h"))
  expect_rel(got[, "H"], want[, "H"], cumhaz_tol(want[, "H"]), info = paste(name, "H"))
}

test_that("the exact evaluation matches the uniformization reference", {
  skip_if_not_installed("Rmpfr")
  # Each case names what it exercises; x runs from the start of the support
  # into the upper tail (S down to about 1e-26).
  cases <- list(
    issue = list(prob = c(0.1, 0.3, 0.6), rate = c(4, 2, 1.5), x = c(0, 1e-12, 0.01, 0.5, 2, 10, 40)),
    unsorted = list(prob = c(0.2, 0.3, 0.5), rate = c(3, 1, 2), x = c(1e-300, 1e-6, 0.3, 1, 5, 30)),
    # Zero stopping probabilities between the ends.
    gaps = list(prob = c(0, 0.5, 0, 0.5), rate = c(1, 4, 2, 8), x = c(0, 1e-20, 0.1, 1, 4, 20, 50)),
    # Rates 1e-9 apart: the closed form's separation is what fails here.
    near_equal = list(prob = c(0.3, 0.7), rate = c(1, 1 + 1e-9), x = c(1e-10, 0.2, 1, 6, 30)),
    # Equal rates beside a distinct one.
    mixed_equal = list(prob = c(0, 0.5, 0.5), rate = c(3, 3, 1), x = c(1e-8, 0.5, 2, 10, 40)),
    # A path of probability 2^-40 carries the upper tail; 1 - F would lose it.
    thin_tail = list(prob = c(1 - 2^-40, 2^-40), rate = c(50, 1), x = c(1e-3, 0.1, 0.5, 2, 10, 25)),
    # Rates over two orders of magnitude.
    wide = list(prob = c(0.1, 0.2, 0.3, 0.4), rate = c(0.5, 2, 8, 32), x = c(1e-5, 0.05, 1, 4, 12)),
    # Phases after the last possible end are never entered.
    unreached = list(prob = c(1, 0, 0), rate = c(2, 1e-3, 5), x = c(1e-300, 0.5, 3, 20))
  )
  for (name in names(cases)) {
    cox <- cases[[name]]
    want <- reference(cox$x, cox$prob, cox$rate)
    expect_interface(interface_values(cox$x, cox$prob, cox$rate), want, name)
  }
})

test_that("Erlang distributions match the closed form in both tails and on both scales", {
  skip_if_not_installed("Rmpfr")
  # k equal phases of one rate, from the body to the ends of double's range:
  # x from 1e-300 (the lower tail near -7e4 on the log scale for k = 100) to
  # where log S is near -1e5. The closed form is exact at any x.
  cases <- list(
    list(k = 1, rate = 1), list(k = 2, rate = 1), list(k = 5, rate = 5), list(k = 20, rate = 1),
    list(k = 100, rate = 1), list(k = 100, rate = 1e-3),
    # Seven rates of 1000 need more digits than the closed form ever allows.
    list(k = 7, rate = 1000),
    # Two rates of 1e17, which the closed form's separation cannot move.
    list(k = 2, rate = 1e17)
  )
  for (cox in cases) {
    k <- cox$k
    prob <- c(rep(0, k - 1), 1)
    rate <- rep(cox$rate, k)
    x <- c(1e-300, c(1e-20, 1e-3, 0.1, 1, k / 2, k, 2 * k, 5 * k + 50, 1e3, 1e5 - 10 * k) / cox$rate)
    want <- reference(x, prob, rate)
    expect_interface(interface_values(x, prob, rate), want, sprintf("Erlang-%d, rate %g", k, cox$rate))
  }
})

test_that("Erlang and exponential values agree with R's gamma and exponential functions", {
  # R's dexp/pexp are closed forms and dgamma/pgamma are accurate to a few
  # units in the last place at these points, on both tails and scales.
  for (k in c(1, 5, 20, 100)) {
    rate <- 2
    prob <- c(rep(0, k - 1), 1)
    x <- c(1e-3, 0.1, 1, k / 2, k, 2 * k, 4 * k + 30) / rate
    got <- interface_values(x, prob, rep(rate, k))
    info <- sprintf("Erlang-%d", k)
    expect_rel(got[, "d"], dgamma(x, k, rate), value_tol, info = info)
    expect_rel(got[, "p"], pgamma(x, k, rate), value_tol, info = info)
    expect_rel(got[, "s"], pgamma(x, k, rate, lower.tail = FALSE), value_tol, info = info)
    expect_log(got[, "log_d"], dgamma(x, k, rate, log = TRUE), log_tol, info = info)
    expect_log(got[, "log_p"], pgamma(x, k, rate, log.p = TRUE), log_tol, info = info)
    expect_log(got[, "log_s"], pgamma(x, k, rate, lower.tail = FALSE, log.p = TRUE), log_tol, info = info)
  }
  x <- c(1e-300, 1e-20, 1e-5, 0.5, 3, 40, 700, 1e4, 1e5)
  expect_rel(dcox(x, 1, 1), dexp(x), value_tol)
  expect_rel(pcox(x, 1, 1), pexp(x), value_tol)
  expect_rel(pcox(x, 1, 1, lower.tail = FALSE), pexp(x, lower.tail = FALSE), value_tol)
  expect_log(dcox(x, 1, 1, log = TRUE), dexp(x, log = TRUE), log_tol)
  expect_log(pcox(x, 1, 1, log.p = TRUE), pexp(x, log.p = TRUE), log_tol)
  expect_log(pcox(x, 1, 1, lower.tail = FALSE, log.p = TRUE), pexp(x, lower.tail = FALSE, log.p = TRUE), log_tol)
})

test_that("the exponential's hazard is its rate and its cumulative hazard is rate * x", {
  x <- c(0, 1e-300, 1e-20, 1e-5, 0.5, 1, 40, 800, 1e4, 1e5)
  for (rate in c(1, 3)) {
    expect_rel(hcox(x, 1, rate), rep(rate, length(x)), value_tol)
    expect_log(hcox(x, 1, rate, log = TRUE), rep(log(rate), length(x)), log_tol)
    expect_rel(Hcox(x, 1, rate), rate * x, cumhaz_tol(rate * x))
    expect_log(Hcox(x[-1], 1, rate, log = TRUE), log(rate * x[-1]), log_tol)
  }
  expect_identical(Hcox(0, 1, 1, log = TRUE), -Inf)
})

test_that("cases from the issue have their true values", {
  skip_if_not_installed("Rmpfr")
  thin <- c(0.5, 0, 0, 0, 0.5)
  cases <- list(
    list(quote(dcox(0.5, c(0.1, 0.3, 0.6), c(4, 2, 1.5))),
         reference(0.5, c(0.1, 0.3, 0.6), c(4, 2, 1.5))[, "d"], value_tol),
    list(quote(dcox(100, c(0, 1), c(1, 1))), dgamma(100, 2, 1), value_tol),
    list(quote(dcox(100, c(0, 1), c(1, 1), log = TRUE)), dgamma(100, 2, 1, log = TRUE), log_tol),
    list(quote(pcox(c(10, 1e7), thin, rep(1, 5), lower.tail = FALSE)),
         c(0.5 * pexp(10, lower.tail = FALSE) + 0.5 * pgamma(10, 5, lower.tail = FALSE), 0), value_tol),
    list(quote(pcox(40, 1, 1, lower.tail = FALSE)), exp(-40), value_tol),
    list(quote(dcox(800, 1, 1, log = TRUE)), -800, log_tol),
    list(quote(pcox(1e-20, 1, 1)), -expm1(-1e-20), value_tol)
  )
  for (case in cases) {
    got <- eval(case[[1]])
    info <- deparse1(case[[1]])
    if (case[[3]] == log_tol) expect_log(got, case[[2]], log_tol, info = info)
    else expect_rel(got, case[[2]], value_tol, info = info)
  }
  expect_identical(signif(dcox(0.5, c(0.1, 0.3, 0.6), c(4, 2, 1.5)), 7), 0.6001693)
  expect_identical(signif(pcox(10, thin, rep(1, 5), lower.tail = FALSE), 4), 0.01465)
  # e^-1e7 is far below double's range: exactly 0.
  expect_identical(pcox(1e7, thin, rep(1, 5), lower.tail = FALSE), 0)
  expect_identical(pcox(1e-20, 1, 1), 1e-20)
})

test_that("random 20-phase Coxians are all evaluated and match the reference", {
  skip_if_not_installed("Rmpfr")
  set.seed(20240611)
  x <- c(0.05, 0.7, 4, 12, 30)
  for (i in 1:20) {
    rate <- runif(20, 1, 2)
    prob <- rexp(20) * rbinom(20, 1, 0.7)
    prob[20] <- prob[20] + 0.1
    prob <- prob / sum(prob)
    got <- interface_values(x, prob, rate)
    expect_interface(got, reference(x, prob, rate), sprintf("random Coxian %d", i))
  }
})

test_that("qcox inverts the distribution function on both tails and scales, deep into the tails", {
  skip_if_not_installed("Rmpfr")
  # The reference distribution function at the returned quantile must give
  # back p. A quantile to 1e-13 relative moves p by cond * 1e-13, cond =
  # |d log p / d log q| = q f / p on the tail asked for; on the log scale
  # that is an absolute change, on top of the log scale's own 1e-12.
  cases <- list(
    exp1 = list(prob = 1, rate = 1),
    erlang5 = list(prob = c(0, 0, 0, 0, 1), rate = rep(5, 5)),
    issue = list(prob = c(0.1, 0.3, 0.6), rate = c(4, 2, 1.5)),
    gaps = list(prob = c(0, 0.5, 0, 0.5), rate = c(1, 4, 2, 8))
  )
  probs <- c(1e-300, 1e-100, 1e-20, 1e-5, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-10)
  logs <- list(lower = c(-600, -50, -5, -0.5, -1e-3, -1e-12),
               upper = c(-1e5, -700, -50, -5, -0.5, -1e-3, -1e-12))
  for (name in names(cases)) for (lower in c(TRUE, FALSE)) for (logp in c(FALSE, TRUE)) {
    cox <- cases[[name]]
    p <- if (logp) logs[[if (lower) "lower" else "upper"]] else probs
    # Uniformization is kept to moderate rate * x; the equal-rate cases use
    # the closed form, which has no limit.
    if (name %in% c("issue", "gaps") && logp && !lower) p <- p[p >= -50]
    q <- qcox(p, cox$prob, cox$rate, lower.tail = lower, log.p = logp)
    info <- sprintf("%s, lower.tail = %s, log.p = %s", name, lower, logp)
    expect_true(all(is.finite(q) & q > 0), info = info)
    ref <- reference(q, cox$prob, cox$rate)
    log_tail <- if (lower) ref[, "log_p"] else ref[, "log_s"]
    cond <- exp(log(q) + ref[, "log_d"] - log_tail)
    if (logp) {
      expect_log(log_tail, p, log_tol + value_tol * cond / pmax(1, abs(p)), info = info)
    } else {
      expect_rel(if (lower) ref[, "p"] else ref[, "s"], p, value_tol * (1 + cond), info = info)
    }
  }
  # The exponential's quantiles are closed forms.
  expect_rel(qcox(-50, 1, 1, lower.tail = FALSE, log.p = TRUE), 50, value_tol)
  expect_rel(qcox(-1e5, 1, 1, lower.tail = FALSE, log.p = TRUE), 1e5, value_tol)
  expect_rel(qcox(probs, 1, 2), qexp(probs, 2), value_tol)
  expect_rel(qcox(probs, 1, 2, lower.tail = FALSE), qexp(probs, 2, lower.tail = FALSE), value_tol)
  expect_rel(qcox(c(-600, -1, -1e-12), 1, 2, log.p = TRUE), qexp(c(-600, -1, -1e-12), 2, log.p = TRUE), value_tol)
})

test_that("far into the upper tail a general Coxian follows its slowest phase", {
  # For rates 4, 2, 1.5 the upper tail is 0.6 * 4 * 2 / ((4 - 1.5) (2 - 1.5))
  # e^(-1.5 q) = 3.84 e^(-1.5 q), up to a factor 1 + O(e^(-q / 2)): beyond
  # q = 600 that is exact in double, and log S = log(3.84) - 1.5 q.
  prob <- c(0.1, 0.3, 0.6)
  rate <- c(4, 2, 1.5)
  c0 <- 0.6 * 4 * 2 / ((4 - 1.5) * (2 - 1.5))
  q <- c(600, 1e3, 1e4, 6e4)
  expect_log(pcox(q, prob, rate, lower.tail = FALSE, log.p = TRUE), log(c0) - 1.5 * q, log_tol)
  expect_log(Hcox(q, prob, rate), 1.5 * q - log(c0), log_tol)
  # h = 1.5 exactly in double there.
  expect_rel(hcox(q, prob, rate), rep(1.5, length(q)), hazard_tol)
  lp <- c(-1e5, -1e4, -1e3)
  expect_rel(qcox(lp, prob, rate, lower.tail = FALSE, log.p = TRUE), (log(c0) - lp) / 1.5, value_tol)
  # And p(q(p)) = p through pcox itself: a quantile to 1e-13 moves log p by
  # q h(q) 1e-13 = 1.5 q 1e-13, pcox's own log adds 1e-12 |log p|.
  lp <- c(-1e5, -5e3, -300, -20)
  q <- qcox(lp, prob, rate, lower.tail = FALSE, log.p = TRUE)
  expect_log(pcox(q, prob, rate, lower.tail = FALSE, log.p = TRUE), lp,
             log_tol + value_tol * 1.5 * q / abs(lp))
})

test_that("qcox is monotone in p", {
  # Neighbouring p differ by at least a factor 1e-6 on the scale used, so
  # their quantiles differ by far more than the 1e-13 accuracy.
  cases <- list(list(prob = c(0.1, 0.3, 0.6), rate = c(4, 2, 1.5)),
                list(prob = c(0, 0.5, 0, 0.5), rate = c(1, 4, 2, 8)),
                list(prob = c(0, 0, 0, 0, 1), rate = rep(5, 5)))
  p <- c(10^-(300:3), seq(0.01, 0.99, by = 0.01), 1 - 10^-(3:12))
  lp <- -10^seq(5, -10, by = -0.25)
  for (cox in cases) {
    expect_false(is.unsorted(qcox(p, cox$prob, cox$rate), strictly = TRUE))
    expect_false(is.unsorted(rev(qcox(p, cox$prob, cox$rate, lower.tail = FALSE)), strictly = TRUE))
    expect_false(is.unsorted(rev(qcox(lp, cox$prob, cox$rate, lower.tail = FALSE, log.p = TRUE)),
                             strictly = TRUE))
    lower_lp <- lp[lp >= -600]
    expect_false(is.unsorted(qcox(lower_lp, cox$prob, cox$rate, log.p = TRUE), strictly = TRUE))
  }
})

test_that("the family is one distribution: tails, integral, hazards", {
  cases <- list(list(prob = c(0.1, 0.3, 0.6), rate = c(4, 2, 1.5)),
                list(prob = c(0, 0.5, 0, 0.5), rate = c(1, 4, 2, 8)),
                list(prob = c(0.3, 0.7), rate = c(1, 1 + 1e-9)),
                list(prob = c(0, 0, 0, 0, 1), rate = rep(5, 5)))
  for (cox in cases) {
    x <- mcox(1, cox$prob, cox$rate) * c(0.02, 0.3, 1, 3, 10)
    p <- pcox(x, cox$prob, cox$rate)
    s <- pcox(x, cox$prob, cox$rate, lower.tail = FALSE)
    d <- dcox(x, cox$prob, cox$rate)
    # Where both tails are large each is 1e-13 of its size; their sum is 1
    # within the two errors.
    both <- p > 0.05 & s > 0.05
    expect_true(any(both))
    expect_rel(p[both] + s[both], rep(1, sum(both)), 2 * value_tol)
    # The density integrates to the distribution function: quadrature to
    # 1e-12 relative, which limits this comparison to about 1e-10.
    for (i in 2:4) {
      area <- integrate(dcox, 0, x[i], prob = cox$prob, rate = cox$rate,
                        rel.tol = 1e-12, subdivisions = 1000L)$value
      expect_rel(area, p[i], 1e-10)
    }
    # h = d / S: three values of 1e-13 each.
    expect_rel(hcox(x, cox$prob, cox$rate), d / s, 3 * value_tol)
    # H = -log S, both logs.
    expect_log(Hcox(x, cox$prob, cox$rate),
               -pcox(x, cox$prob, cox$rate, lower.tail = FALSE, log.p = TRUE), 2 * log_tol)
  }
})

test_that("method = \"closed\" is the closed-form routine as it was", {
  # The bare routine on the same parameter vector, bit for bit; the tails and
  # logs are formed from it in double as before.
  for (cox in coxians[c("separated", "unsorted", "gaps")]) {
    x <- c(0.1, 1, 2.5)
    visit <- if (is.unsorted(cox$rate)) order(cox$rate) else seq_along(cox$rate)
    d <- routine(param_vector(1, x, cox$prob, cox$rate, visit = visit))
    F <- routine(param_vector(2, x, cox$prob, cox$rate, visit = visit))
    expect_identical(dcox(x, cox$prob, cox$rate, method = "closed"), d)
    expect_identical(dcox(x, cox$prob, cox$rate, log = TRUE, method = "closed"), log(d))
    expect_identical(pcox(x, cox$prob, cox$rate, method = "closed"), F)
    expect_identical(pcox(x, cox$prob, cox$rate, lower.tail = FALSE, method = "closed"), 0.5 - F + 0.5)
    expect_identical(pcox(x, cox$prob, cox$rate, log.p = TRUE, method = "closed"), log(F))
    expect_identical(pcox(x, cox$prob, cox$rate, lower.tail = FALSE, log.p = TRUE, method = "closed"),
                     log1p(-F))
  }
})

test_that("the closed form still refuses what it cannot carry, and the exact evaluation does not", {
  hard <- list(prob = c(0, 0, 0, 0, 1), rate = rep(5, 5))
  cases <- list(
    list(quote(pcox(2, hard$prob, hard$rate, method = "closed")), "Precision is too small for pcox."),
    list(quote(dcox(2, hard$prob, hard$rate, method = "closed")), "Precision is too small for dcox."),
    list(quote(qcox(0.5, hard$prob, hard$rate, method = "closed")), "Precision is too small for pcox.")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "error")
    expect_identical(conditionMessage(err), case[[2]], label = deparse1(case[[1]]))
  }
  expect_rel(pcox(2, hard$prob, hard$rate), pgamma(2, 5, 5), value_tol)
  expect_rel(pcox(2, hard$prob, hard$rate, method = "exact"), pgamma(2, 5, 5), value_tol)
  expect_rel(dcox(2, hard$prob, hard$rate), dgamma(2, 5, 5), value_tol)
  # The median: pgamma gives back 1/2 within the quantile's 1e-13 times
  # cond = q f / F.
  q <- qcox(0.5, hard$prob, hard$rate)
  expect_rel(pgamma(q, 5, 5), 0.5, value_tol * (1 + q * dgamma(q, 5, 5) / 0.5))
})

test_that("hcox and Hcox check their arguments as the other functions do", {
  cases <- list(
    list(quote(hcox(1, "a", 1)), "'prob' must be numeric"),
    list(quote(Hcox(1, 1, "1")), "'rate' must be numeric"),
    list(quote(hcox(1, c(0.5, 0.5), 1)), "'prob' and 'rate' must have the same length, not 2 and 1"),
    list(quote(Hcox(1, numeric(0), numeric(0))), "'prob' and 'rate' must have at least one phase"),
    list(quote(hcox(1, c(0.5, NA), c(1, 2))), "'prob' must be finite (no NA, NaN or Inf)"),
    list(quote(Hcox(1, 1, Inf)), "'rate' must be finite (no NA, NaN or Inf)"),
    list(quote(hcox(1, c(0.5, 0.5), c(1, 0))), "'rate' must be positive"),
    list(quote(Hcox(1, c(1.5, -0.5), c(1, 2))), "'prob' must lie in [0, 1]"),
    list(quote(hcox(1, c(0.3, 0.3), c(1, 2))), "'prob' must sum to 1, not 0.6"),
    list(quote(hcox("1", 1, 2)), "'x' must be numeric"),
    list(quote(Hcox(list(1), 1, 2)), "'q' must be numeric"),
    list(quote(hcox(1, 1, 2, log = NA)), "'log' must be TRUE or FALSE"),
    list(quote(Hcox(1, 1, 2, log = "yes")), "'log' must be TRUE or FALSE"),
    list(quote(dcox(1, 1, 2, log = c(TRUE, FALSE), method = "exact")), "'log' must be TRUE or FALSE"),
    list(quote(pcox(1, 1, 2, lower.tail = NA, method = "closed")), "'lower.tail' must be TRUE or FALSE")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[2]])), case[[2]],
                     label = deparse1(case[[1]]))
    expect_identical(conditionCall(err)[[1]], case[[1]][[1]])
  }
  # An unknown method is an error that gives the choices.
  for (call in list(quote(dcox(1, 1, 2, method = "fast")), quote(pcox(1, 1, 2, method = "")),
                    quote(qcox(0.5, 1, 2, method = "approximate")), quote(dcox(1, 1, 2, method = NA)),
                    quote(pcox(1, 1, 2, method = c("closed", "exact")))))
    expect_error(eval(call), "exact.*closed", label = deparse1(call))
  # Partial matching, as match.arg does it.
  expect_identical(pcox(1, 1, 2, method = "clo"), pcox(1, 1, 2, method = "closed"))
})

test_that("hcox and Hcox treat special values and attributes as stats does", {
  prob <- c(0.2, 0.3, 0.5)
  rate <- c(1, 2, 3)
  x <- c(-Inf, -1, -1e-300, NA, NaN)
  expect_identical(hcox(x, prob, rate), c(0, 0, 0, NA, NaN))
  expect_identical(Hcox(x, prob, rate), c(0, 0, 0, NA, NaN))
  expect_identical(hcox(x[1:3], prob, rate, log = TRUE), rep(-Inf, 3))
  expect_identical(Hcox(c(x[1:3], 0), prob, rate, log = TRUE), rep(-Inf, 4))
  expect_identical(Hcox(c(0, Inf), prob, rate), c(0, Inf))
  # At 0 the hazard is the rate out of phase 1 into the end.
  expect_rel(hcox(0, prob, rate), 0.2 * 1, value_tol)
  m <- matrix(c(0.5, 1, 2, NA), 2, dimnames = list(c("r1", "r2"), c("c1", "c2")))
  for (f in list(dcox, pcox, hcox, Hcox))
    expect_identical(attributes(f(m, prob, rate)), attributes(m))
  named <- c(a = 0.5, b = 1)
  expect_identical(names(hcox(named, prob, rate)), names(named))
  expect_identical(names(Hcox(named, prob, rate, log = TRUE)), names(named))
  expect_identical(hcox(numeric(0), prob, rate), numeric(0))
  expect_identical(Hcox(numeric(0), prob, rate), numeric(0))
  expect_identical(Hcox(1:2, prob, rate), Hcox(c(1, 2), prob, rate))
})
