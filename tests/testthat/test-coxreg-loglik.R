# The regression log-likelihood and its gradient against one written here
# row by row from dcox/pcox/hcox on the log scale: for "aft" each row is
# the Coxian with rates rate * exp(-lp); for "ph" its survival is
# S0(t)^exp(lp).

skip_if_not_installed("survival")
library(survival)

# Row terms of the written likelihood: lo, hi as in the data model (exact
# lo == hi, right hi = Inf, left lo = 0), entry > 0 for truncation.
written_loglik <- function(model, lo, hi, entry, w, lp, prob, rate) {
  total <- 0
  for (i in seq_along(lo)) {
    if (model == "aft") {
      r <- rate * exp(-lp[i])
      lS <- function(t) pcox(t, prob, r, lower.tail = FALSE, log.p = TRUE)
      term <- if (lo[i] == hi[i]) dcox(lo[i], prob, r, log = TRUE) else
        if (hi[i] == Inf) lS(lo[i]) else
          if (lo[i] == 0) pcox(hi[i], prob, r, log.p = TRUE) else
            log(exp(lS(lo[i])) - exp(lS(hi[i])))
      if (entry[i] > 0)
        term <- term - lS(entry[i])
    } else {
      cc <- exp(lp[i])
      lS <- function(t) pcox(t, prob, rate, lower.tail = FALSE, log.p = TRUE)
      term <- if (lo[i] == hi[i]) lp[i] + hcox(lo[i], prob, rate, log = TRUE) + cc * lS(lo[i]) else
        if (hi[i] == Inf) cc * lS(lo[i]) else
          if (lo[i] == 0) log1p(-exp(cc * lS(hi[i]))) else
            log(exp(cc * lS(lo[i])) - exp(cc * lS(hi[i])))
      if (entry[i] > 0)
        term <- term - cc * lS(entry[i])
    }
    total <- total + w[i] * term
  }
  total
}

# Two data sets that hold every kind of row between them: exact, right-,
# left- and interval-censored (Surv interval2), and exact and right-
# censored with delayed entry (Surv counting), with fractional weights, a
# numeric covariate, a factor of three levels and an offset.
set.seed(20270102)
n <- 24
base <- data.frame(z = round(rnorm(n, 1, 0.8), 2),
                   g = factor(rep(c("a", "b", "c"), length.out = n)),
                   o = round(runif(n, -0.2, 0.2), 2),
                   w = round(runif(n, 0.3, 2), 2))
t <- round(rexp(n, 1) + 0.05, 3)
kind <- rep(c("exact", "right", "left", "interval"), length.out = n)
base$L <- ifelse(kind == "left", NA, ifelse(kind == "interval", t * 0.6, t))
base$R <- ifelse(kind == "right", NA, ifelse(kind == "interval", t * 1.4, t))
base$start <- ifelse(seq_len(n) %% 3 == 0, round(t * 0.4, 3), 0)
base$stop <- t
base$event <- as.numeric(kind %in% c("exact", "left"))

interval_rows <- list(lo = ifelse(is.na(base$L), 0, base$L), hi = ifelse(is.na(base$R), Inf, base$R),
                      entry = rep(0, n))
counting_rows <- list(lo = base$stop, hi = ifelse(base$event == 1, base$stop, Inf), entry = base$start)
cases <- list(
  list(name = "interval2", formula = Surv(L, R, type = "interval2") ~ z + g + offset(o),
       rows = interval_rows),
  list(name = "counting", formula = Surv(start, stop, event) ~ z + g + offset(o),
       rows = counting_rows))

# The design's linear predictor, written out.
lp_of <- function(b) b[1] * base$z + b[2] * (base$g == "b") + b[3] * (base$g == "c") + base$o

test_that("the log-likelihood equals the one written row by row, for every kind of row and both models", {
  prob <- c(0.3, 0.2, 0.5)
  rate <- c(4, 1.5, 0.6)
  b <- c(0.4, -0.3, 0.25)
  for (case in cases) for (model in c("aft", "ph")) {
    fit <- fitcox(case$formula, data = base, pn = 2, weights = w, model = model)
    r <- case$rows
    want <- written_loglik(model, r$lo, r$hi, r$entry, base$w, lp_of(b), prob, rate)
    got <- sorvane:::reg_loglik_public(fit, b, prob, rate)
    expect_equal(got, want, tolerance = 1e-12, info = paste(case$name, model))
    # and the fit's reported log-likelihood at its own estimates
    want_fit <- written_loglik(model, r$lo, r$hi, r$entry, base$w,
                               lp_of(fit$coefficients), fit$prob, fit$rate)
    expect_equal(fit$loglik, want_fit, tolerance = 1e-12, info = paste(case$name, model))
    expect_true(fit$converged, info = paste(case$name, model))
  }
})

test_that("the gradient equals central differences of the written log-likelihood", {
  prob <- c(0.3, 0.2, 0.5)
  rate <- c(4, 1.5, 0.6)
  b <- c(0.4, -0.3, 0.25)
  for (case in cases) for (model in c("aft", "ph")) {
    fit <- fitcox(case$formula, data = base, pn = 1, weights = w, model = model)
    r <- case$rows
    f <- function(b, prob, rate) written_loglik(model, r$lo, r$hi, r$entry, base$w, lp_of(b), prob, rate)
    g <- sorvane:::reg_loglik_public(fit, b, prob, rate, gradient = TRUE)[-1L]
    h <- 1e-5
    num_b <- vapply(1:3, function(j) {
      e <- replace(numeric(3), j, h)
      (f(b + e, prob, rate) - f(b - e, prob, rate)) / (2 * h)
    }, 0)
    num_rate <- vapply(1:3, function(j) {
      e <- replace(numeric(3), j, h * rate[j])
      (f(b, prob, rate + e) - f(b, prob, rate - e)) / (2 * h * rate[j])
    }, 0)
    # prob as free coordinates: moving mass from phase 3 to phase k.
    num_prob <- vapply(1:2, function(k) {
      e <- replace(numeric(3), c(k, 3), c(h, -h))
      (f(b, prob + e, rate) - f(b, prob - e, rate)) / (2 * h)
    }, 0)
    info <- paste(case$name, model)
    expect_equal(g[1:3], num_b, tolerance = 1e-7, info = info)
    expect_equal(g[3 + 1:2] - g[3 + 3], num_prob, tolerance = 1e-7, info = info)
    expect_equal(g[6 + 1:3], num_rate, tolerance = 1e-7, info = info)
  }
})

test_that("far-out rows keep their terms on the log scale: no underflow where S0^c is tiny or 1 - S0^c is close to 0", {
  # Large linear predictors: ph survival terms of order -1e3, aft rows at
  # times far in the tail, left-censoring where S0^c is almost 1.
  d <- data.frame(t = c(5, 30, 2, 0.001, 40), s = c(1, 0, 1, 0, 1), z = c(3, 4, -6, -5, 1))
  # left-censored rows by Surv type "left": status 0 is left-censored
  y <- Surv(d$t, d$s, type = "left")
  prob <- c(0.4, 0.6)
  rate <- c(3, 0.7)
  b <- 1.7
  for (model in c("aft", "ph")) {
    fit <- fitcox(y ~ z, data = d, pn = 1, model = model)
    lo <- ifelse(d$s == 1, d$t, 0)
    hi <- d$t
    got <- sorvane:::reg_loglik_public(fit, b, prob, rate)
    # the written terms, each on the log scale, with the care the model needs
    lp <- b * d$z
    want <- 0
    for (i in seq_along(lo)) {
      if (model == "aft") {
        r <- rate * exp(-lp[i])
        want <- want + if (lo[i] == hi[i]) dcox(hi[i], prob, r, log = TRUE) else pcox(hi[i], prob, r, log.p = TRUE)
      } else {
        cc <- exp(lp[i])
        lS <- pcox(hi[i], prob, rate, lower.tail = FALSE, log.p = TRUE)
        want <- want + if (lo[i] == hi[i]) lp[i] + hcox(hi[i], prob, rate, log = TRUE) + cc * lS else
          log(-expm1(cc * lS))
      }
    }
    expect_true(is.finite(got), info = model)
    expect_equal(got, want, tolerance = 1e-12, info = model)
  }
})

test_that("narrow intervals keep their probability: the midpoint rule's density times the width", {
  # intervals of relative width 1e-9 in the body of the distribution, where
  # the difference of the survival values would keep 7 digits; scaled by
  # exp(-lp) for aft, whose rounded ends would lose the width's digits.
  a <- c(0.37, 0.9, 1.6, 2.3, 3.1)
  b <- a * (1 + 1e-9)
  z <- c(0.3, -1.2, 0.8, 1.5, -0.4)
  d <- data.frame(a = c(a, 1.1), b = c(b, 1.1), z = c(z, 0))
  prob <- c(0.4, 0.6)
  rate <- c(2.5, 0.9)
  bz <- 0.7
  for (model in c("aft", "ph")) {
    fit <- fitcox(Surv(a, b, type = "interval2") ~ z, data = d, pn = 1, model = model)
    lp <- bz * z
    mid <- (a + b) / 2
    dens <- if (model == "aft") {
      vapply(seq_along(a), function(i) dcox(mid[i], prob, rate * exp(-lp[i]), log = TRUE), 0)
    } else {
      lp + hcox(mid, prob, rate, log = TRUE) + exp(lp) * pcox(mid, prob, rate, lower.tail = FALSE, log.p = TRUE)
    }
    want <- sum(log(b - a) + dens) + dcox(1.1, prob, rate, log = TRUE)
    got <- sorvane:::reg_loglik_public(fit, bz, prob, rate)
    expect_equal(got, want, tolerance = 1e-13, info = model)
  }
})
