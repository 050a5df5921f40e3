# Fitting Coxians by maximum likelihood: the likelihood and its gradient,
# the canonical form, recovery of known distributions, weights, awkward data
# and the fit object.

fit_loglik <- sorvane:::fit_loglik
fit_data <- sorvane:::fit_data
canonical_coxian <- sorvane:::canonical_coxian

# Prepared data as the fit sees it (times over their mean, ties merged).
prepared <- function(x, censored = NULL, weights = NULL, threads = 1L) {
  d <- fit_data(x, weights, censored, NULL)
  d$threads <- threads
  d
}

# The log-likelihood of the prepared data from the matrix exponential.
oracle_loglik <- function(d, prob, rate) {
  o <- oracle(d$xo, prob, rate)
  c <- oracle(d$xc, prob, rate)
  sum(d$wo * log(o[, "density"])) + sum(d$wc * log(c[, "upper"]))
}

set.seed(11)
sample_x <- rcox(60, c(0.3, 0.2, 0.5), c(6, 2, 1.5))
sample_c <- runif(60) < 0.3
sample_w <- sample(1:3, 60, replace = TRUE)

# Chains where the gradient is delicate: distinct rates, a tie, an Erlang,
# a probability at 0, rates far apart, fast phases.
gradient_cases <- list(
  distinct = list(prob = c(0.2, 0.3, 0.5), rate = c(4, 2, 1)),
  tie = list(prob = c(0.1, 0.4, 0.5), rate = c(3, 3, 1)),
  erlang = list(prob = c(0, 0, 1), rate = c(2, 2, 2)),
  wide = list(prob = c(0.3, 0.3, 0.4), rate = c(500, 5, 0.5)),
  # Fast phases make the gaps between points stiff: crossed in one exact
  # transition each.
  stiff = list(prob = c(0.2, 0.3, 0.5), rate = c(2e4, 2e4, 1)),
  # A body of nearly equal fast rates that almost never ends the chain (as
  # fits end), then slow phases: the body is dropped from the propagation
  # once its mass has passed, as one head, though each of its phases is
  # only a little faster than the next.
  cluster = list(prob = c(0, 0, 1e-3, 0.2, 0.799), rate = c(300 * (1 + 2e-6), 300 * (1 + 1e-6), 300, 10, 1))
)

test_that("the log-likelihood agrees with the matrix exponential, by both evaluations", {
  skip_if_not_installed("expm")
  d <- prepared(sample_x, sample_c, sample_w)
  for (name in names(gradient_cases)) {
    cx <- gradient_cases[[name]]
    ref <- oracle_loglik(d, cx$prob, cx$rate)
    for (stepped in c(TRUE, FALSE))
      expect_equal(fit_loglik(d, cx$prob, cx$rate, stepped = stepped), ref,
                   tolerance = 1e-11, label = paste(name, stepped))
  }
})

test_that("a censored time contributes log S, as pcox(lower.tail = FALSE, log.p = TRUE)", {
  t <- c(0.01, 1, 7, 40)   # on the unit scale: the mean of these is 12
  cx <- gradient_cases$tie
  d <- prepared(t, censored = rep(c(TRUE, FALSE), 2))
  # A single censored point, then the sum over the censored ones.
  for (i in c(1, 3)) {
    one <- prepared(c(t[i], 1), censored = c(TRUE, FALSE))
    one$xo <- double(); one$wo <- double()
    one$xc <- t[i] / one$scale
    expect_equal(fit_loglik(one, cx$prob, cx$rate),
                 pcox(t[i] / one$scale, cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE),
                 tolerance = 1e-13)
  }
  cens <- d$xc
  obs <- d$xo
  expect_equal(fit_loglik(d, cx$prob, cx$rate),
               sum(pcox(cens, cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE)) +
                 sum(dcox(obs, cx$prob, cx$rate, log = TRUE)), tolerance = 1e-13)
})

test_that("the gradient agrees with central differences of the log-likelihood", {
  d <- prepared(sample_x, sample_c, sample_w)
  ll <- function(prob, rate) fit_loglik(d, prob, rate, stepped = FALSE)
  for (name in names(gradient_cases)) {
    cx <- gradient_cases[[name]]
    pn <- length(cx$rate)
    num_rate <- vapply(seq_len(pn), function(j) {
      h <- 1e-6 * cx$rate[j]
      up <- cx$rate; down <- cx$rate
      up[j] <- up[j] + h; down[j] <- down[j] - h
      (ll(cx$prob, up) - ll(cx$prob, down)) / (2 * h)
    }, 0)
    # The derivatives in prob are taken as free coordinates; along
    # prob + h (e_k - prob), which keeps the sum at 1, the derivative is
    # g_k - sum(prob * g). A one-sided difference where prob_k is 0.
    num_prob <- vapply(seq_len(pn), function(k) {
      dir <- -cx$prob; dir[k] <- dir[k] + 1
      h <- 1e-6
      down <- cx$prob - h * dir
      if (any(down < 0)) {
        h <- 1e-10   # log f bends sharply where prob_k leaves 0
        return((ll(cx$prob + h * dir, cx$rate) - ll(cx$prob, cx$rate)) / h)
      }
      (ll(cx$prob + h * dir, cx$rate) - ll(down, cx$rate)) / (2 * h)
    }, 0)
    for (stepped in c(TRUE, FALSE)) {
      g <- fit_loglik(d, cx$prob, cx$rate, gradient = TRUE, stepped = stepped)[-1]
      expect_equal(g[pn + 1:pn], num_rate, tolerance = 1e-6, label = paste(name, stepped, "rate"))
      expect_equal(g[1:pn] - sum(cx$prob * g[1:pn]), num_prob, tolerance = 1e-4,
                   label = paste(name, stepped, "prob"))
    }
  }
})

test_that("the result does not depend on the number of threads", {
  set.seed(3)
  x <- rcox(3000, c(0.2, 0.8), c(3, 1))
  one <- prepared(x, runif(3000) < 0.2, threads = 1L)
  two <- one; two$threads <- 2L
  for (stepped in c(TRUE, FALSE))
    expect_identical(fit_loglik(one, c(0.3, 0.3, 0.4), c(4, 2, 1), TRUE, stepped),
                     fit_loglik(two, c(0.3, 0.3, 0.4), c(4, 2, 1), TRUE, stepped))
})

test_that("the canonical form has decreasing rates and describes the same distribution", {
  skip_if_not_installed("expm")
  # A chain entered in phase i with probability alpha[i], rates increasing
  # along it, always leaving from its last phase, evaluated as a phase-type
  # distribution; the Coxian with the phases reversed (decreasing rates,
  # stopping probabilities alpha reversed) is the same distribution.
  alpha <- c(0.1, 0.2, 0.3, 0.4)
  mu <- c(0.5, 1, 2.5, 7)
  S <- diag(-mu)
  for (k in 1:3) S[k, k + 1] <- mu[k]
  at <- c(0.05, 0.7, 3, 12)
  ref <- vapply(at, function(t) sum(alpha %*% expm::expm(S * t) %*% (-rowSums(S))), 0)
  expect_equal(dcox(at, rev(alpha), rev(mu)), ref, tolerance = 1e-12)

  # Any Coxian in canonical form: rates sorted down, the same density and
  # survival as the original's matrix exponential.
  cases <- list(list(prob = c(0.2, 0.3, 0.5), rate = c(1, 2, 3)),
                list(prob = c(0.5, 0, 0.5), rate = c(1, 4, 2)),
                list(prob = c(0, 1), rate = c(2, 2)))
  for (cx in cases) {
    can <- canonical_coxian(cx$prob, cx$rate)
    expect_false(is.unsorted(rev(can$rate)))
    expect_equal(sum(can$prob), 1, tolerance = 1e-15)
    ref <- oracle(at, cx$prob, cx$rate)
    expect_equal(dcox(at, can$prob, can$rate), unname(ref[, "density"]), tolerance = 1e-12)
    expect_equal(pcox(at, can$prob, can$rate, lower.tail = FALSE), unname(ref[, "upper"]),
                 tolerance = 1e-12)
  }
  # The slower phase cannot go first: a Coxian with increasing rates and a
  # positive first stopping probability has no representation with its
  # rates increasing, so its canonical form is the decreasing one.
  expect_equal(canonical_coxian(c(0.5, 0.5), c(1, 2))$rate, c(2, 1))
})

test_that("two representations of one distribution as starts give the same printed fit", {
  set.seed(5)
  x <- rcox(400, c(0.4, 0.6), c(3, 0.8))
  a <- fitcox(x, 2, start = list(prob = c(0.4, 0.6), rate = c(0.8, 3)))   # not canonical
  b <- fitcox(x, 2, start = canonical_coxian(c(0.4, 0.6), c(0.8, 3)))
  expect_identical(capture.output(print(a)), capture.output(print(b)))
  expect_false(is.unsorted(rev(a$rate)))
})

test_that("estimates approach the truth within their standard errors as n grows", {
  truth <- c(prob1 = 0.3, prob2 = 0.7, rate1 = 5, rate2 = 1)
  for (seed in 1:3) {
    se <- list()
    for (n in c(300, 5000)) {
      set.seed(100 + seed)
      x <- rcox(n, truth[1:2], truth[3:4])
      cens <- if (seed == 3) pmin(x, rexp(n, 0.3)) else x
      event <- cens == x
      f <- fitcox(cens, 2, censored = !event)
      s <- sqrt(diag(vcov(f)))
      expect_true(all(abs(coef(f) - truth) <= 4 * s), label = paste(seed, n))
      se[[as.character(n)]] <- s
    }
    # Standard errors shrink about as 1/sqrt(n) (a factor 4 here) where the
    # data identify the parameter well; rate1 (the fast, rare phase) is
    # weakly identified at n = 300, where its estimate and error vary much.
    well <- c("prob1", "rate2")
    expect_true(all(se[["5000"]][well] < se[["300"]][well] / 2))
  }
})

test_that("a slow phase that censored data let run for ever is held, and the rest keeps its covariance", {
  # The fit drives the last rate to the fitter's lower bound (a share of the
  # data that never ends within the follow-up); its information is about 0,
  # which left every entry of vcov NA.
  set.seed(1046)
  t <- rcox(200, c(0.5, 0.3, 0.2), c(8, 2, 0.4))
  cc <- rexp(200, 0.25 / mean(t))
  x <- pmin(t, cc)
  cens <- cc < t
  f <- suppressWarnings(fitcox(x, 3, censored = cens))
  expect_lt(f$rate[3], 1e-6)
  v <- vcov(f)
  expect_true(all(is.na(v["rate3", ])))
  free <- c("prob2", "prob3", "rate1", "rate2")
  expect_true(all(is.finite(v[free, free])))
  # The observed information of the free parameters (prob1, the largest, is
  # one minus the others; rate3 held) by second differences of a
  # log-likelihood written here.
  ll <- function(th) {
    prob <- c(1 - th[1] - th[2], th[1], th[2])
    rate <- c(th[3], th[4], f$rate[3])
    sum(dcox(x[!cens], prob, rate, log = TRUE)) +
      sum(pcox(x[cens], prob, rate, lower.tail = FALSE, log.p = TRUE))
  }
  th <- c(f$prob[2], f$prob[3], f$rate[1], f$rate[2])
  h <- 1e-4 * th
  H <- matrix(0, 4, 4)
  for (i in 1:4) for (j in 1:4) {
    e <- function(a, b) { z <- th; z[i] <- z[i] + a * h[i]; z[j] <- z[j] + b * h[j]; ll(z) }
    H[i, j] <- (e(1, 1) - e(1, -1) - e(-1, 1) + e(-1, -1)) / (4 * h[i] * h[j])
  }
  expect_equal(unname(v[free, free]), solve(-H), tolerance = 1e-3)
})

test_that("weights are frequencies: the same fit as the repeated rows", {
  set.seed(8)
  x <- round(rcox(150, c(0.5, 0.5), c(4, 1)), 3) + 0.001
  w <- sample(1:4, 150, replace = TRUE)
  cens <- runif(150) < 0.2
  a <- fitcox(x, 2, weights = w, censored = cens)
  b <- fitcox(rep(x, w), 2, censored = rep(cens, w))
  expect_equal(a$prob, b$prob, tolerance = 1e-6)
  expect_equal(a$rate, b$rate, tolerance = 1e-6)
  expect_equal(a$loglik, b$loglik, tolerance = 1e-12)
  expect_equal(nobs(a), sum(w))
  # A weight of 0 is a row left out.
  keep <- fitcox(x[w > 1], 2, weights = w[w > 1], censored = cens[w > 1])
  drop <- fitcox(x, 2, weights = ifelse(w > 1, w, 0), censored = cens)
  expect_equal(keep$loglik, drop$loglik)
})

test_that("awkward data: clear errors", {
  x <- c(1, 2, 3)
  cases <- list(
    list(quote(fitcox(x, 2, censored = c(TRUE, TRUE, TRUE))), "every time is censored"),
    list(quote(fitcox(c(1, 0, 2), 2)), "positive and finite"),
    list(quote(fitcox(c(1, -1, 2), 2)), "positive and finite"),
    list(quote(fitcox(c(1, Inf, 2), 2)), "positive and finite"),
    list(quote(fitcox(c(1, NA, 2), 2)), "NA"),
    list(quote(fitcox("a", 2)), "numeric vector"),
    list(quote(fitcox(x)), "'pn' must be given"),
    list(quote(fitcox(x, 0)), "'pn' must be whole numbers"),
    list(quote(fitcox(x, 1.5)), "'pn' must be whole numbers"),
    list(quote(fitcox(x, 2, weights = c(1, -1, 1))), "'weights'"),
    list(quote(fitcox(x, 2, weights = c(0, 0, 0))), "every weight is zero"),
    list(quote(fitcox(x, 2, censored = c(TRUE, NA, FALSE))), "'censored'"),
    list(quote(fitcox(x, 1:2, start = list(prob = 1, rate = 1))), "single value of 'pn'"),
    list(quote(fitcox(x, 2, start = list(prob = 1, rate = 1))), "2 phases"),
    list(quote(fitcox(x, 2, control = list(bogus = 1))), "unknown control"),
    list(quote(fitcox(x, 2, control = list(threads = 0))), "threads")
  )
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  skip_if_not_installed("survival")
  expect_error(fitcox((1:10) * 1e-315, 2), "fitted rates overflow double precision")
  expect_error(fitcox(survival::Surv(x, c(1, 0, 1)), 2, censored = c(FALSE, TRUE, FALSE)),
               "not in both")
})

test_that("awkward data: ties, one value, one point, tiny and huge times fit without fuss", {
  # A single distinct value: the fit tends to the Erlang distribution with
  # its mean there.
  f <- expect_silent(fitcox(rep(3, 10), 3))
  expect_equal(f$rate, rep(1, 3), tolerance = 1e-3)
  expect_equal(f$prob[3], 1, tolerance = 1e-6)
  one <- fitcox(5, 1)
  expect_equal(one$rate, 0.2)
  expect_equal(one$loglik, log(0.2) - 1)
  expect_true(is.finite(fitcox(5, 2)$loglik))
  ties <- fitcox(c(1, 1, 1, 2, 2, 3), 1:3)
  expect_true(all(is.finite(ties$table$logLik)))
  # Times over a hundred orders of magnitude: a fast phase for the smallest,
  # crossed in exact transitions (with equal fast rates in the gradient's
  # doubled chains), in well under a second; beyond what double precision
  # holds relative to the mean, a clear error.
  wide <- fitcox(c(1e-50, 1, 1e50), 2)
  expect_true(is.finite(wide$loglik))
  expect_error(fitcox(c(1e-300, 1, 1e300), 2), "orders of magnitude")
  # Rescaling: times in another unit give the same fit with the rates scaled.
  set.seed(2)
  x <- rcox(300, c(0.3, 0.7), c(5, 1))
  base <- fitcox(x, 2)
  for (s in c(1e-9, 1e9)) {
    g <- fitcox(x * s, 2)
    expect_equal(g$rate * s, base$rate, tolerance = 1e-5)
    expect_equal(g$prob, base$prob, tolerance = 1e-5)
    expect_equal(g$loglik, base$loglik - 300 * log(s), tolerance = 1e-9)
  }
})

test_that("a fit stopped early says so", {
  set.seed(4)
  x <- rcox(500, c(0.2, 0.3, 0.5), c(9, 3, 1))
  expect_warning(f <- fitcox(x, 3, control = list(maxit = 1)),
                 "pn = 3: not converged.*iteration limit")
  expect_false(f$converged)
})

test_that("the fit object: coef, logLik, AIC, BIC, vcov, print, summary, plot", {
  set.seed(6)
  x <- rcox(300, c(0.4, 0.6), c(4, 1))
  f <- fitcox(x, 1:3)
  k <- f$pn
  expect_named(coef(f), c(paste0("prob", 1:k), paste0("rate", 1:k)))
  expect_equal(unname(coef(f)), c(f$prob, f$rate))
  expect_equal(attr(logLik(f), "df"), 2 * k - 1)
  expect_equal(AIC(f), -2 * f$loglik + 2 * (2 * k - 1))
  expect_equal(BIC(f), -2 * f$loglik + log(300) * (2 * k - 1))
  expect_equal(f$table$AIC[f$table$pn == k], AIC(f))
  expect_identical(k, f$table$pn[which.min(f$table$AIC)])
  # The reported log-likelihood is the exact engine's.
  expect_equal(f$loglik, sum(dcox(x, f$prob, f$rate, log = TRUE)), tolerance = 1e-13)
  expect_equal(dim(vcov(f)), c(2 * k, 2 * k))
  # The probabilities sum to 1, so their covariances sum to 0 by rows.
  v <- vcov(f)
  if (!anyNA(v))
    expect_equal(unname(rowSums(v[1:k, 1:k, drop = FALSE])), rep(0, k), tolerance = 1e-8)
  expect_output(print(f), "log-likelihood")
  expect_output(print(summary(f)), "Std. Error")
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(f))
  skip_if_not_installed("survival")
  g <- fitcox(survival::Surv(survival::veteran$time, survival::veteran$status), 2)
  expect_silent(plot(g))
  expect_output(print(g), "9 censored")
})

test_that("the log-likelihood reaches matrixdist's and mapfit's", {
  # The peers are for comparison only, never dependencies: looked up by
  # name where they happen to be installed.
  peers <- c("matrixdist", "mapfit")
  have <- vapply(peers, requireNamespace, TRUE, quietly = TRUE)
  skip_if(!any(have), "neither matrixdist nor mapfit is installed")
  peer <- function(pkg, name) getExportedValue(pkg, name)
  set.seed(9)
  x <- rcox(500, c(0.1, 0.2, 0.3, 0.4), c(4, 3, 2, 1))
  f <- fitcox(x, 3)
  if (have[["matrixdist"]]) {
    capture.output(m <- suppressMessages(
      peer("matrixdist", "fit")(peer("matrixdist", "ph")(structure = "coxian", dimension = 3), x,
                                stepsEM = 300, every = 1000)))
    expect_gte(f$loglik, as.numeric(peer("matrixdist", "logLik")(m)) - 1e-6 * abs(f$loglik))
  }
  if (have[["mapfit"]]) {
    capture.output(m <- peer("mapfit", "phfit.point")(peer("mapfit", "cf1")(3), x))
    expect_gte(f$loglik, m$llf - 1e-6 * abs(f$loglik))
  }
})

# Data sets and the best log-likelihood known for each size: the larger of
# fitcox's and that of 200 random starts each run to convergence, from
# `Rscript tools/fit-maxima.R 200` (which builds these same samples).
maxima_data <- function() {
  set.seed(20270102)
  list(
    pareto = list(x = (1 - runif(300))^(-1 / 1.5)),
    lognormal = list(x = rlnorm(300, 0, 2)),
    mixture = list(x = c(rexp(180, 1), rgamma(120, 20, 4))),
    coxian4 = list(x = rcox(300, c(0.2, 0.1, 0.3, 0.4), c(5, 3, 2, 1))),
    censored = local({
      t <- rweibull(300, 0.7, 2)
      c <- rexp(300, 0.2)
      list(x = pmin(t, c), censored = c < t)
    })
  )
}
known_maxima <- rbind(
  pareto = c(-568.941923, -498.655165, -473.280050, -459.891320),
  lognormal = c(-577.547380, -561.435278, -556.798745, -554.792995),
  mixture = c(-578.316761, -565.662925, -558.350754, -553.392630),
  coxian4 = c(-381.295434, -378.697079, -377.985860, -376.826687),
  censored = c(-330.138177, -328.470598, -328.041315, -326.927602))
colnames(known_maxima) <- 2:5

# The log-likelihood written here from the exact engine's log scale.
direct_loglik <- function(x, censored, prob, rate) {
  if (is.null(censored))
    censored <- logical(length(x))
  sum(dcox(x[!censored], prob, rate, log = TRUE)) +
    sum(pcox(x[censored], prob, rate, lower.tail = FALSE, log.p = TRUE))
}

# The largest rate of increase of the log-likelihood per observation at a
# fit, over the moves that keep it a Coxian: each rate up and down, and
# probability moved from any phase that has some to any other. Central
# differences where both directions are open, forward ones into a
# probability at 0.
first_order_slope <- function(x, censored, prob, rate) {
  n <- length(x)
  l0 <- direct_loglik(x, censored, prob, rate)
  ll <- function(p, r) direct_loglik(x, censored, p, r)
  slopes <- numeric()
  h <- 1e-5
  for (j in seq_along(rate)) {
    up <- rate; up[j] <- rate[j] * exp(h)
    down <- rate; down[j] <- rate[j] * exp(-h)
    slopes <- c(slopes, abs(ll(prob, up) - ll(prob, down)) / (2 * h))
  }
  for (a in which(prob > 0)) for (b in setdiff(seq_along(prob), a)) {
    step <- min(1e-7, prob[a])
    p <- prob; p[a] <- p[a] - step; p[b] <- p[b] + step
    slopes <- c(slopes, (ll(p, rate) - l0) / step)
  }
  max(slopes) / n
}

test_that("the default control reaches the best known maximum, and larger sizes never fit worse", {
  sets <- maxima_data()
  for (name in names(sets)) {
    s <- sets[[name]]
    f <- suppressWarnings(fitcox(s$x, 2:5, censored = s$censored))
    expect_true(all(f$table$logLik >= known_maxima[name, ] - 1e-6), info = name)
    expect_true(all(diff(f$table$logLik) >= -1e-8 * abs(f$table$logLik[-1])), info = name)
  }
})

test_that("one size asked for is never below the smaller sizes it grows through", {
  # fitcox(x, 4) fits 1, 2 and 3 phases on the way as starts only; on these
  # data its 4-phase fit once ended below its own 3-phase step (-9862.989
  # against -9862.869), the log-likelihood of both written here.
  set.seed(17001)
  t <- rcox(1e4, c(0.05, 0.05, 0.1, 0.1, 0.15, 0.15, 0.2, 0.2), 8:1)
  limit <- rexp(1e4, 0.3 / mean(t))
  cens <- limit < t
  x <- pmin(t, limit)
  ll <- function(f) sum(dcox(x[!cens], f$prob, f$rate, log = TRUE)) +
    sum(pcox(x[cens], f$prob, f$rate, lower.tail = FALSE, log.p = TRUE))
  f3 <- fitcox(x, 3, censored = cens)
  f4 <- fitcox(x, 4, censored = cens)
  expect_gte(ll(f4), ll(f3) - 1e-9 * abs(ll(f3)))
})

test_that("a fit said to have converged meets the first-order conditions of a maximum", {
  sets <- maxima_data()
  for (case in list(list("pareto", 3), list("mixture", 4), list("censored", 2),
                    list("coxian4", 3))) {
    s <- sets[[case[[1]]]]
    f <- fitcox(s$x, case[[2]], censored = s$censored)
    expect_true(f$converged)
    expect_lt(first_order_slope(s$x, s$censored, f$prob, f$rate), 1e-4)
  }
})

test_that("fitcox leaves the caller's random numbers as they were", {
  x <- maxima_data()$mixture$x
  set.seed(5)
  a <- runif(3)
  set.seed(5)
  fitcox(x, 3)
  expect_identical(runif(3), a)
  # And the fit does not depend on them.
  set.seed(1)
  f1 <- fitcox(x, 3)
  set.seed(2)
  f2 <- fitcox(x, 3)
  expect_identical(f1$rate, f2$rate)
})

test_that("a size chosen by AIC at the largest size tried is warned about", {
  x <- maxima_data()$pareto$x
  expect_warning(f <- fitcox(x, 1:3), "smallest AIC is at the largest size tried \\(pn = 3\\)")
  expect_identical(f$pn, 3L)
})

test_that("the optimiser's direct evaluation is fit_loglik's, bit for bit, for every kind of row", {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  stepped_loglik <- sorvane:::stepped_loglik
  set.seed(23)
  t <- rcox(40, c(0.3, 0.2, 0.5), c(6, 2, 1.5))
  # exact times alone take the direct call; the other kinds fall back to
  # fit_loglik, and a direct call that left their terms out would differ
  cases <- list(
    exact = list(x = t),
    censored = list(x = t, censored = runif(40) < 0.3),
    weighted = list(x = t, weights = sample(1:3, 40, replace = TRUE)),
    truncated = list(x = Surv(t / 3, t, rep(1, 40))),
    interval = list(x = Surv(t, t * 1.2, type = "interval2"))
  )
  cx <- list(prob = c(0.2, 0.3, 0.5), rate = c(5, 2, 0.7))
  for (name in names(cases)) {
    s <- cases[[name]]
    d <- fit_data(s$x, s$weights, s$censored, NULL)
    d$threads <- 1L
    ll <- stepped_loglik(d)
    for (gradient in c(FALSE, TRUE))
      expect_identical(ll(cx$prob, cx$rate * d$scale, gradient),
                       fit_loglik(d, cx$prob, cx$rate * d$scale, gradient),
                       label = paste(name, gradient))
  }
})

test_that("the coarse data keep the weight, the mean and the sparse tail of the data", {
  fit_coarse <- sorvane:::fit_coarse
  set.seed(29)
  x <- (1 - runif(5000))^(-1 / 1.5)
  cens <- runif(5000) < 0.2
  d <- prepared(x, cens, sample(1:2, 5000, replace = TRUE))
  dc <- fit_coarse(d, 500L)
  expect_null(fit_coarse(d, 2000L))  # small enough as it is
  for (g in list(c("xo", "wo"), c("xc", "wc"))) {
    t <- d[[g[1]]]
    w <- d[[g[2]]]
    tc <- dc[[g[1]]]
    wc <- dc[[g[2]]]
    expect_false(is.unsorted(tc))
    expect_equal(sum(wc), sum(w), tolerance = 1e-14)
    expect_equal(sum(tc * wc), sum(t * w), tolerance = 1e-12)
    # far fewer points where they are dense ...
    expect_lt(length(tc), 0.6 * length(t))
    # ... but the upper 1% of the sample, spread over two orders of
    # magnitude, keeps a third of its points or more (in blocks of a fixed
    # number, the exact times would keep an eighth), and a point more than
    # 5% away from both its neighbours is kept where it is
    q <- quantile(t, 0.99)
    expect_gte(sum(tc > q), sum(t > q) / 3)
    lone <- c(FALSE, t[-1] > 1.05 * t[-length(t)]) & c(t[-1] > 1.05 * t[-length(t)], TRUE)
    expect_gte(sum(lone), 3)
    expect_equal(tc[findInterval(t[lone], tc)], t[lone], tolerance = 1e-15)
  }
})
