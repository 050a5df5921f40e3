# The data model of fitcox: every kind of row (exact, right-, left- and
# interval-censored, left-truncated, weighted), its log-likelihood and
# gradient, the exponential's maximum, errors, binned counts, chunks and
# clusters.

fit_data <- sorvane:::fit_data
fit_loglik <- sorvane:::fit_loglik

prepared <- function(x, weights = NULL, censored = NULL) {
  d <- fit_data(x, weights, censored, NULL)
  d$threads <- 1L
  d
}

# Coxians of 1 to 4 phases: an exponential, distinct rates, a tie, and
# rates far apart with a fast first phase.
coxians <- list(
  one = list(prob = 1, rate = 0.7),
  two = list(prob = c(0.4, 0.6), rate = c(3, 0.8)),
  tie = list(prob = c(0.1, 0.4, 0.5), rate = c(2, 2, 0.9)),
  wide = list(prob = c(0.1, 0.2, 0.3, 0.4), rate = c(50, 5, 2, 0.5))
)

# log P(a < T <= b) by quadrature of the density scaled by its value at a
# (so that nothing underflows in a far tail): no difference of values of
# the distribution function, whose digits cancel for narrow intervals.
interval_reference <- function(a, b, prob, rate) {
  la <- dcox(a, prob, rate, log = TRUE)
  f <- function(t) exp(dcox(t, prob, rate, log = TRUE) - la)
  la + log(integrate(f, a, b, rel.tol = 1e-13, subdivisions = 1000L)$value)
}

# The log-likelihood written from dcox and pcox on the log scale, a row at a
# time: rows is a data frame of kind, a, b (the interval's ends, or the
# time in a), entry and w.
reference_loglik <- function(rows, prob, rate) {
  term <- function(kind, a, b, entry) {
    v <- switch(kind,
                exact = dcox(a, prob, rate, log = TRUE),
                right = pcox(a, prob, rate, lower.tail = FALSE, log.p = TRUE),
                left = pcox(b, prob, rate, log.p = TRUE),
                interval = interval_reference(a, b, prob, rate))
    if (entry > 0)
      v <- v - pcox(entry, prob, rate, lower.tail = FALSE, log.p = TRUE)
    v
  }
  sum(rows$w * mapply(term, rows$kind, rows$a, rows$b, rows$entry))
}

rows_of <- function(kind, a, b = a, entry = 0, w = 1)
  data.frame(kind = kind, a = a, b = b, entry = entry, w = w, stringsAsFactors = FALSE)

# Each data type as its Surv object (or times with a censoring indicator)
# and the same rows written out. The intervals include narrow ones in the
# body (widths 1e-4 and 1e-7 relative, where S(a) - S(b) loses 4 and 7
# digits), one in the far right tail and one in the far left tail.
data_cases <- function() {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  w5 <- c(1, 2.5, 0.25, 3, 1)
  list(
    numeric = list(
      data = list(x = c(0.3, 1.2, 2.5, 2.5, 4), censored = c(0, 0, 1, 0, 1), weights = w5),
      rows = rows_of(c("exact", "exact", "right", "exact", "right"), c(0.3, 1.2, 2.5, 2.5, 4),
                     w = w5)),
    right = list(
      data = list(x = Surv(c(0.5, 1, 1, 3), c(1, 0, 1, 1))),
      rows = rows_of(c("exact", "right", "exact", "exact"), c(0.5, 1, 1, 3))),
    left = list(
      data = list(x = Surv(c(0.05, 0.8, 1.5, 2.2), c(0, 1, 0, 1), type = "left"),
                  weights = c(2, 1, 0.5, 1)),
      rows = rows_of(c("left", "exact", "left", "exact"), c(0, 0.8, 0, 2.2), c(0.05, 0.8, 1.5, 2.2),
                     w = c(2, 1, 0.5, 1))),
    # Surv(time, time2, event, type = "interval"): 0 right, 1 exact, 2 left,
    # 3 interval; an interval of width 0 is an exact time.
    interval = list(
      data = list(x = Surv(c(1.3, 0.6, 0.9, 0.7, 1, 2), c(NA, NA, NA, 0.7001, 1 + 1e-7, 2),
                           c(0, 1, 2, 3, 3, 3), type = "interval")),
      rows = rows_of(c("right", "exact", "left", "interval", "interval", "exact"),
                     c(1.3, 0.6, 0, 0.7, 1, 2), c(Inf, 0.6, 0.9, 0.7001, 1 + 1e-7, 2))),
    # Surv(L, R, type = "interval2"): L = R exact, L NA or 0 left-censored
    # at R, R NA or Inf right-censored at L; deep tails on both sides.
    interval2 = list(
      data = list(x = Surv(c(0.2, 1.1, NA, 0, 2, 3, 40, 1e-6, 0.4),
                           c(3, 1.1, 0.5, 0.3, NA, Inf, 41, 2e-6, 0.4 + 4e-5), type = "interval2"),
                  weights = c(1, 2, 1, 1, 0.5, 1, 1, 3, 2)),
      rows = rows_of(c("interval", "exact", "left", "left", "right", "right", "interval", "interval",
                       "interval"),
                     c(0.2, 1.1, 0, 0, 2, 3, 40, 1e-6, 0.4), c(3, 1.1, 0.5, 0.3, Inf, Inf, 41, 2e-6, 0.4 + 4e-5),
                     w = c(1, 2, 1, 1, 0.5, 1, 1, 3, 2))),
    # Surv(start, stop, event): delayed entry at start (0: none).
    counting = list(
      data = list(x = Surv(c(0, 0.5, 1, 0, 2), c(1.5, 2, 1.2, 0.4, 5), c(1, 0, 1, 1, 0)),
                  weights = c(1, 2, 1, 0.5, 1)),
      rows = rows_of(c("exact", "right", "exact", "exact", "right"), c(1.5, 2, 1.2, 0.4, 5),
                     entry = c(0, 0.5, 1, 0, 2), w = c(1, 2, 1, 0.5, 1)))
  )
}

test_that("the log-likelihood of every kind of row is the sum of its terms", {
  for (case_name in names(data_cases())) {
    case <- data_cases()[[case_name]]
    x <- case$data$x
    d <- prepared(x, case$data$weights, case$data$censored)
    for (cx_name in names(coxians)) {
      cx <- coxians[[cx_name]]
      label <- paste(case_name, cx_name)
      ref <- reference_loglik(case$rows, cx$prob, cx$rate)
      # The unit scale: rates times the scale, and only the density terms
      # carry the Jacobian of the time scale.
      unit_rate <- cx$rate * d$scale
      for (stepped in c(TRUE, FALSE))
        expect_equal(fit_loglik(d, cx$prob, unit_rate, stepped = stepped) -
                       d$events * log(d$scale), ref, tolerance = 1e-12,
                     label = paste(label, "stepped", stepped))
      expect_equal(loglikcox(x, cx$prob, cx$rate, case$data$weights, case$data$censored,
                             gradient = FALSE)$loglik, ref, tolerance = 1e-12, label = label)
    }
  }
})

test_that("narrow intervals in the body and intervals deep in the tails keep their digits", {
  skip_if_not_installed("survival")
  # One interval at a time, against quadrature: widths from 1e-3 down to
  # 1e-10 of the time in the body, and intervals where S or F is tiny.
  ends <- rbind(c(1, 1 + 1e-3), c(1, 1 + 1e-6), c(1, 1 + 1e-10), c(0.3, 0.3 + 1e-8),
                c(5, 5 + 1e-9), c(60, 61), c(200, 200.5), c(1e-7, 3e-7), c(1e-5, 1.00001e-5))
  for (cx_name in names(coxians)) {
    cx <- coxians[[cx_name]]
    for (i in seq_len(nrow(ends))) {
      a <- ends[i, 1]
      b <- ends[i, 2]
      ref <- interval_reference(a, b, cx$prob, cx$rate)
      got <- loglikcox(survival::Surv(a, b, type = "interval2"), cx$prob, cx$rate,
                       gradient = FALSE)$loglik
      expect_equal(got, ref, tolerance = 1e-12, label = sprintf("%s (%g, %g)", cx_name, a, b))
    }
  }
  # An exponential has the closed form log(exp(-r a) - exp(-r b)) =
  # -r a + log(-expm1(-r (b - a))).
  r <- 0.7
  for (i in seq_len(nrow(ends))) {
    a <- ends[i, 1]
    b <- ends[i, 2]
    expect_equal(loglikcox(survival::Surv(a, b, type = "interval2"), 1, r, gradient = FALSE)$loglik,
                 -r * a + log(-expm1(-r * (b - a))), tolerance = 1e-13)
  }
})

# Central differences of the exact log-likelihood: in each rate, and in
# prob along prob + h (e_k - prob), which keeps the sum at 1; the gradient
# in prob is in free coordinates, so that derivative is g_k - sum(prob g).
numeric_gradient <- function(ll, prob, rate) {
  pn <- length(rate)
  g_rate <- vapply(seq_len(pn), function(j) {
    h <- 1e-5 * rate[j]
    up <- rate
    down <- rate
    up[j] <- up[j] + h
    down[j] <- down[j] - h
    (ll(prob, up) - ll(prob, down)) / (2 * h)
  }, 0)
  g_prob <- vapply(seq_len(pn), function(k) {
    dir <- -prob
    dir[k] <- dir[k] + 1
    h <- 1e-5
    (ll(prob + h * dir, rate) - ll(prob - h * dir, rate)) / (2 * h)
  }, 0)
  list(prob = g_prob, rate = g_rate)
}

test_that("the gradient of every kind of row agrees with central differences", {
  for (case_name in names(data_cases())) {
    case <- data_cases()[[case_name]]
    d <- prepared(case$data$x, case$data$weights, case$data$censored)
    for (cx_name in names(coxians)) {
      cx <- coxians[[cx_name]]
      pn <- length(cx$rate)
      rate <- cx$rate * d$scale
      num <- numeric_gradient(function(p, r) fit_loglik(d, p, r, stepped = FALSE), cx$prob, rate)
      scale_g <- max(1, abs(num$rate), abs(num$prob))
      for (stepped in c(TRUE, FALSE)) {
        label <- paste(case_name, cx_name, "stepped", stepped)
        g <- fit_loglik(d, cx$prob, rate, gradient = TRUE, stepped = stepped)[-1]
        expect_lt(max(abs(g[pn + seq_len(pn)] - num$rate)) / scale_g, 1e-7, label = label)
        if (pn > 1)
          expect_lt(max(abs(g[seq_len(pn)] - sum(cx$prob * g[seq_len(pn)]) - num$prob)) / scale_g,
                    1e-7, label = label)
      }
      # loglikcox: the gradient on the data's time scale.
      lc <- function(p, r) loglikcox(case$data$x, p, r, case$data$weights, case$data$censored,
                                     gradient = FALSE)$loglik
      num <- numeric_gradient(lc, cx$prob, cx$rate)
      g <- loglikcox(case$data$x, cx$prob, cx$rate, case$data$weights, case$data$censored)$gradient
      expect_named(g, c(paste0("prob", seq_len(pn)), paste0("rate", seq_len(pn))))
      expect_equal(unname(g[pn + seq_len(pn)]), num$rate, tolerance = 1e-7,
                   label = paste(case_name, cx_name, "loglikcox"))
    }
  }
})

test_that("weights are case weights: fractional, zero, and as large as 1e300 in sum", {
  skip_if_not_installed("survival")
  cx <- coxians$tie
  lo <- c(0.2, 0.5, 1, 2)
  hi <- c(0.5, 1, 2, Inf)
  x <- survival::Surv(lo, hi, type = "interval2")
  # A weight of 2 is the row twice; 0.5 half its term.
  expect_equal(loglikcox(x, cx$prob, cx$rate, weights = c(2, 1, 0.5, 1))$loglik,
               loglikcox(survival::Surv(c(lo, lo[1]), c(hi, hi[1]), type = "interval2"),
                         cx$prob, cx$rate, weights = c(1, 1, 0.5, 1, 1))$loglik, tolerance = 1e-14)
  # Rows of weight 0 are left out before they are read: NA, 0 and negative
  # times among them are no error.
  for (bad in list(NA, 0, -1)) {
    y <- c(1, 2, 3, bad)
    f <- fitcox(y, 1, weights = c(1, 1, 1, 0))
    expect_equal(f$rate, 1 / 2, label = format(bad))
    expect_equal(nobs(f), 3)
  }
  # Weights summing to 1e300: the same estimates, the log-likelihood scaled.
  set.seed(7)
  t <- rcox(40, c(0.3, 0.7), c(4, 1))
  cens <- runif(40) < 0.3
  w <- runif(40, 0.5, 2)
  small <- fitcox(t, 1, weights = w, censored = cens)
  big <- fitcox(t, 1, weights = w / sum(w) * 1e300, censored = cens)
  expect_equal(big$rate, small$rate, tolerance = 1e-13)
  expect_equal(big$loglik, small$loglik * 1e300 / sum(w), tolerance = 1e-12)
  expect_equal(nobs(big), 1e300, tolerance = 1e-14)
})

test_that("the exponential: events over exposure with truncation and right censoring", {
  skip_if_not_installed("survival")
  set.seed(12)
  n <- 200
  entry <- ifelse(runif(n) < 0.5, 0, runif(n, 0, 2))
  t <- entry + rexp(n, 0.6)
  c <- entry + rexp(n, 0.2)
  stop <- pmin(t, c)
  event <- as.numeric(t <= c)
  w <- sample(1:3, n, replace = TRUE)
  f <- fitcox(survival::Surv(entry, stop, event), 1, weights = w)
  rate <- sum(w * event) / sum(w * (stop - entry))
  expect_equal(f$rate, rate, tolerance = 1e-14)
  expect_equal(f$loglik, sum(w * event) * log(rate) - rate * sum(w * (stop - entry)),
               tolerance = 1e-12)
  expect_output(print(f), sprintf("observations: %d \\(%d right-censored, %d left-truncated\\)",
                                  sum(w), sum(w * (1 - event)), sum(w[entry > 0])))
  # The general optimiser gets there too from the data's likelihood.
  g <- fitcox(survival::Surv(entry, stop, event), 2, weights = w)
  expect_gte(g$loglik, f$loglik - 1e-8)
})

test_that("the exponential of interval-censored data: survreg's maximum", {
  skip_if_not_installed("survival")
  set.seed(13)
  t <- rexp(300, 1.7)
  w <- sample(c(0.5, 1, 2), 300, replace = TRUE)
  lo <- floor(t * 5) / 5
  hi <- lo + 0.2
  lo[lo == 0] <- NA                       # left-censored (survreg takes no 0)
  # Bins of width 0.2 (the first one left-censored), with and without the
  # times beyond 1.5 right-censored there: data with no exact time, and
  # with neither an exact nor a right-censored one.
  open <- t > 1.5
  cases <- list(open = list(lo = ifelse(open, 1.5, lo), hi = ifelse(open, NA, hi)),
                closed = list(lo = lo, hi = hi))
  for (name in names(cases)) {
    x <- survival::Surv(cases[[name]]$lo, cases[[name]]$hi, type = "interval2")
    ref <- survival::survreg(x ~ 1, dist = "exponential", weights = w)
    f <- fitcox(x, 1, weights = w)
    expect_equal(f$rate, exp(-unname(coef(ref))), tolerance = 1e-6, label = name)
    expect_equal(f$loglik, ref$loglik[1], tolerance = 1e-6, label = name)
    expect_true(f$converged, label = name)
  }
  expect_output(print(f), "observations: [0-9.]+ \\([0-9.]+ left-censored, [0-9.]+ interval-censored\\)")
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(f))
})

test_that("bad data: errors that say what is wrong", {
  skip_if_not_installed("survival")
  Surv <- function(...) suppressWarnings(survival::Surv(...))
  cases <- list(
    list(quote(fitcox(c(1, NA, NaN, 2), 1)), "2 rows of 'x' are NA or NaN"),
    list(quote(fitcox(c(1, 0, 2), 1)), "exact times must be positive and finite: 1 row"),
    list(quote(fitcox(c(1, Inf, 2), 1)), "positive and finite"),
    list(quote(fitcox(c(1, -1, 2), 1, censored = c(0, 1, 0))), "must not be negative"),
    list(quote(fitcox(c(1, Inf, 2), 1, censored = c(0, 1, 0))), "censoring times must be finite"),
    list(quote(fitcox(Surv(c(0, 1, 2), c(0, 1, 1), type = "left"), 1)),
         "left-censoring times must be positive: 1 row"),
    list(quote(fitcox(c(1, 2), 1, censored = c(1, 1))), "every time is censored"),
    list(quote(fitcox(Surv(c(1, 2), c(0, 0), type = "left"), 1)), "every time is left-censored"),
    list(quote(fitcox(c(1, 2), 1, censored = c(0, 2))), "'censored' must be TRUE or FALSE"),
    list(quote(fitcox(c(1, 2), 1, censored = c(0, NA))), "it is NA for 1 row"),
    list(quote(fitcox(c(1, 2), 1, weights = c(1, -1))), "'weights'"),
    list(quote(fitcox(c(1, 2), 1, weights = c(1, NA))), "'weights'"),
    list(quote(fitcox(c(1, 2), 1, weights = c(1e308, 1e308))), "the weights sum to more than"),
    list(quote(fitcox(c(1, 2), 1, weights = c(0, 0))), "every weight is zero"),
    list(quote(fitcox(c(1e-300, 1, 1e300), 1)), "orders of magnitude"),
    # Surv marks an interval that ends before it starts, and a start not
    # before its stop, as NA.
    list(quote(fitcox(Surv(c(1, 3), c(2, 2), type = "interval2"), 1)), "1 row of 'x' is NA.*Surv"),
    list(quote(fitcox(Surv(c(0, 2), c(1, 2), c(1, 1)), 1)), "1 row of 'x' is NA.*entry"),
    list(quote(fitcox(Surv(c(-1, 1), c(1, 2), c(1, 1)), 1)), "must not be negative"),
    list(quote(fitcox(Surv(c(1, 2), c(2, 3), type = "mstate"), 1)), "type \"mright\" cannot be fitted"),
    list(quote(fitcox(Surv(c(1, 2), c(1, 0)), 1, censored = c(0, 1))), "not in both"),
    list(quote(fitcox(c(1, 2), 1, cluster = "two")), "'cluster' must be a cluster"),
    list(quote(loglikcox(c(1, 2), c(0.5, 0.5), 1)), "same length"),
    list(quote(loglikcox(c(1, 2), 1, 1, gradient = NA)), "'gradient' must be TRUE or FALSE")
  )
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  # Built by hand, bypassing Surv's own checks: an interval ending before it
  # starts, an entry after its exit.
  hand <- function(m, type) structure(m, type = type, class = "Surv")
  expect_error(fitcox(hand(cbind(time1 = c(1, 3), time2 = c(2, 2), status = c(3, 3)), "interval"), 1),
               "an interval must not end before it starts: 1 row")
  expect_error(fitcox(hand(cbind(start = c(0, 3), stop = c(1, 2), status = c(1, 1)), "counting"), 1),
               "an entry time must be before the exit time: 1 row")
})

test_that("every data type is recognised, counted and printed", {
  cases <- data_cases()
  types <- c(numeric = "right", right = "right", left = "left", interval = "interval",
             interval2 = "interval", counting = "counting")
  for (name in names(cases)) {
    case <- cases[[name]]
    d <- prepared(case$data$x, case$data$weights, case$data$censored)
    rows <- case$rows
    expect_identical(d$type, types[[name]], label = name)
    expect_equal(d$counts, c(exact = sum(rows$w[rows$kind == "exact"]),
                             right = sum(rows$w[rows$kind == "right"]),
                             left = sum(rows$w[rows$kind == "left"]),
                             interval = sum(rows$w[rows$kind == "interval"]),
                             truncated = sum(rows$w[rows$entry > 0])), label = name)
    expect_equal(d$nobs, sum(rows$w))
    expect_equal(d$events, sum(rows$w[rows$kind == "exact"]))
    # The scale is a power of 2 within a factor sqrt(2) of the mean of the
    # finite positive ends.
    ends <- c(rows$a[rows$a > 0], rows$b[rows$kind != "exact" & is.finite(rows$b)])
    wends <- c(rows$w[rows$a > 0], rows$w[rows$kind != "exact" & is.finite(rows$b)])
    expect_equal(log2(d$scale), round(log2(d$scale)))
    expect_lte(abs(log2(d$scale / weighted.mean(ends, wends))), 0.5)
  }
  f <- fitcox(cases$interval2$data$x, 1, weights = cases$interval2$data$weights)
  expect_output(print(f), "observations: 12.5 \\(1.5 right-censored, 2 left-censored, 7 interval-censored\\)")
})

test_that("binned counts of 10^9 observations recover the Coxian", {
  skip_if_not_installed("survival")
  skip_on_cran()
  prob <- c(0.3, 0.7)
  rate <- c(2, 0.5)
  # 10^4 bins of width 1e-3 from 0 to 10, and the rest beyond 10; counts
  # of 10^9 observations from the Coxian, rounded.
  breaks <- seq(0, 10, length.out = 10001)
  lo <- c(breaks[-length(breaks)], 10)
  hi <- c(breaks[-1], Inf)
  p <- diff(c(pcox(breaks, prob, rate), 1))
  counts <- round(1e9 * p)
  # With 10^9 observations the mean log-likelihood is flat to 1e-5 within
  # some 1e-5 of the maximum: a tighter gradtol pins it down.
  f <- fitcox(survival::Surv(lo, hi, type = "interval2"), 2, weights = counts,
              control = list(gradtol = 1e-8))
  expect_equal(nobs(f), sum(counts))
  expect_equal(f$prob, prob, tolerance = 1e-6)
  expect_equal(f$rate, rate, tolerance = 1e-6)
  # The maximum is at least the truth's log-likelihood, written here.
  truth <- sum(counts * log(pcox(lo, prob, rate, lower.tail = FALSE) -
                              pcox(hi, prob, rate, lower.tail = FALSE)))
  expect_gte(f$loglik, truth - 1e-6 * abs(truth))
})

test_that("loglikcox over chunks of the data adds up to the whole", {
  cases <- data_cases()
  cx <- coxians$wide
  for (name in names(cases)) {
    case <- cases[[name]]
    x <- case$data$x
    n <- NROW(x)
    w <- if (is.null(case$data$weights)) rep(1, n) else case$data$weights
    cens <- case$data$censored
    parts <- split(seq_len(n), rep(1:3, length.out = n))
    sums <- Reduce(`+`, lapply(parts, function(i) {
      v <- loglikcox(x[i], cx$prob, cx$rate, weights = w[i], censored = cens[i])
      c(v$loglik, v$gradient)
    }))
    whole <- loglikcox(x, cx$prob, cx$rate, weights = w, censored = cens)
    expect_equal(unname(sums[1]), whole$loglik, tolerance = 1e-13, label = name)
    # The gradient of a narrow interval's term is a difference of the
    # gradients of S at its ends, of relative rounding error eps b / (b - a)
    # (1e-9 for the width 1e-7 among these data).
    expect_equal(sums[-1], whole$gradient, tolerance = 1e-8, label = name)
  }
  # A chunk may be all censored, or empty.
  expect_identical(loglikcox(numeric(), 1, 2)$loglik, 0)
  expect_equal(loglikcox(3, 1, 2, censored = TRUE)$loglik, -6)
})

test_that("many rows are evaluated in fixed chunks, summed in order", {
  skip_if_not_installed("survival")
  # Over 2^15 merged rows of every group: exact, right-censored, left- and
  # interval-censored, so that chunks hold parts of several groups.
  set.seed(21)
  n <- 30000
  cx <- coxians$two
  t <- rcox(2 * n, cx$prob, cx$rate)
  lo <- c(t[1:n], t[n + 1:n] * 0.9, rep(NA, 500))
  hi <- c(t[1:n], t[n + 1:n] * 1.1, runif(500, 0.1, 3))
  hi[1:3000] <- NA                     # right-censored
  x <- survival::Surv(lo, hi, type = "interval2")
  d <- prepared(x)
  expect_gt(length(d$chunks), 1)
  rows <- unclass(x)
  exact <- rows[, 3] == 1
  right <- rows[, 3] == 0
  left <- rows[, 3] == 2
  inner <- rows[, 3] == 3
  S <- function(q) pcox(q, cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE)
  lSa <- S(rows[inner, 1])
  lSb <- S(rows[inner, 2])
  ref <- sum(dcox(rows[exact, 1], cx$prob, cx$rate, log = TRUE)) + sum(S(rows[right, 1])) +
    sum(pcox(rows[left, 1], cx$prob, cx$rate, log.p = TRUE)) +
    sum(lSa + log(-expm1(lSb - lSa)))   # intervals of width 20 % of their start
  unit <- cx$rate * d$scale
  for (stepped in c(TRUE, FALSE))
    expect_equal(fit_loglik(d, cx$prob, unit, stepped = stepped) - d$events * log(d$scale), ref,
                 tolerance = 1e-11)
  # The gradient as well, against differences of the chunked value.
  num <- numeric_gradient(function(p, r) fit_loglik(d, p, r, stepped = FALSE), cx$prob, unit)
  g <- fit_loglik(d, cx$prob, unit, gradient = TRUE)[-1]
  expect_equal(g[3:4], num$rate, tolerance = 1e-6)
})

test_that("a cluster of two workers gives the fit of one process, bit for bit", {
  skip_on_cran()
  cl <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, .libPaths, .libPaths())
  parallel::clusterEvalQ(cl, library(sorvane))
  set.seed(31)
  # More rows than one chunk holds, so that both workers hold chunks.
  x <- rcox(40000, c(0.3, 0.7), c(5, 1))
  cens <- runif(40000) < 0.2
  d <- prepared(x, censored = cens)
  dc <- fit_data(x, NULL, cens, NULL, cl)
  dc$threads <- 1L
  expect_gt(length(d$chunks), 1)
  for (stepped in c(TRUE, FALSE))
    expect_identical(fit_loglik(dc, c(0.2, 0.8), c(4, 1), TRUE, stepped),
                     fit_loglik(d, c(0.2, 0.8), c(4, 1), TRUE, stepped))
  one <- fitcox(x[1:3000], 2, censored = cens[1:3000])
  two <- fitcox(x[1:3000], 2, censored = cens[1:3000], cluster = cl)
  for (field in c("prob", "rate", "loglik", "vcov", "iterations"))
    expect_identical(two[[field]], one[[field]], label = field)
  # The workers hold the data of the last fit only.
  expect_error(fit_loglik(dc, c(0.2, 0.8), c(4, 1)), "no longer holds")
})
