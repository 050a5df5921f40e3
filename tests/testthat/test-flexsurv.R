# flexsurv_coxian(): the distribution list, the functions flexsurvreg finds
# by name against the Coxian their parameters describe (built here from the
# phase-type form), and fits by flexsurvreg against fitcox's.

# The Coxian of the named parameters, built here: rates in proportion to
# the products of the ratios from each phase to the last, probabilities by
# stick-breaking, and the scale set so that the mean, alpha (-S)^-1 1 of
# the phase-type form, is the given mean.
implied <- function(mean, ratio = numeric(0), stop = numeric(0)) {
  pn <- length(ratio) + 1L
  r <- rev(cumprod(c(1, rev(ratio))))
  h <- c(stop, 1)
  prob <- h * cumprod(c(1, 1 - h[-pn]))
  S <- diag(-r, pn)
  if (pn > 1L)
    S[cbind(1:(pn - 1L), 2:pn)] <- r[-pn] * (1 - h[-pn])
  m <- sum(solve(-S)[1L, ])
  list(prob = prob, rate = r * m / mean)
}

# Arguments of dcoxian and its siblings from a mean and shape vectors.
shape_args <- function(ratio, stop) {
  k <- seq_along(ratio)
  if (!length(k))
    return(list())
  c(stats::setNames(as.list(ratio), paste0("ratio", k)), stats::setNames(as.list(stop), paste0("stop", k)))
}

shapes <- list(
  exponential = list(mean = 2.5, ratio = numeric(0), stop = numeric(0)),
  two = list(mean = 0.8, ratio = 4, stop = 0.3),
  unordered = list(mean = 3, ratio = c(0.2, 5), stop = c(0.6, 0.1)),
  equal_rates = list(mean = 1.7, ratio = c(1, 1, 1), stop = c(0, 0, 0)),
  stop_at_one = list(mean = 1, ratio = c(2, 3), stop = c(0.4, 1))
)

test_that("the distribution list has flexsurv's fields, with transforms and their inverses", {
  pars <- list(`1` = "mean", `2` = c("mean", "ratio1", "stop1"),
               `4` = c("mean", "ratio1", "ratio2", "ratio3", "stop1", "stop2", "stop3"))
  for (pn in c(1L, 2L, 4L)) {
    d <- flexsurv_coxian(pn)
    expect_identical(d$name, "coxian")
    expect_identical(d$pars, pars[[as.character(pn)]])
    expect_identical(d$location, "mean")
    expect_length(d$transforms, 2L * pn - 1L)
    expect_length(d$inv.transforms, 2L * pn - 1L)
    expect_true(is.function(d$inits))
    natural <- c(2, rep(0.5, pn - 1L), rep(0.25, pn - 1L))
    back <- mapply(function(f, g, v) g(f(v)), d$transforms, d$inv.transforms, natural)
    expect_equal(back, natural, tolerance = 1e-14, info = sprintf("pn %d", pn))
  }
  for (bad in list(0, 65, 2.5, NA, "2", c(2, 3)))
    expect_error(flexsurv_coxian(bad), "'pn' must be a whole number of phases between 1 and 64",
                 info = format(bad))
})

test_that("d, p, q, h, H of the parameters are those of the Coxian they describe", {
  x <- c(-1, 0, 1e-3, 0.2, 1, 4, 30, Inf)
  u <- c(1e-12, 0.01, 0.5, 0.9, 1 - 1e-9)
  for (name in names(shapes)) {
    s <- shapes[[name]]
    cx <- implied(s$mean, s$ratio, s$stop)
    a <- shape_args(s$ratio, s$stop)
    at <- function(f, first, ...) do.call(f, c(list(first, mean = s$mean), a, list(...)))
    cmp <- list(
      list(at(dcoxian, x), dcox(x, cx$prob, cx$rate)),
      list(at(dcoxian, x, log = TRUE), dcox(x, cx$prob, cx$rate, log = TRUE)),
      list(at(pcoxian, x), pcox(x, cx$prob, cx$rate)),
      list(at(pcoxian, x, log.p = TRUE), pcox(x, cx$prob, cx$rate, log.p = TRUE)),
      list(at(pcoxian, x, lower.tail = FALSE), pcox(x, cx$prob, cx$rate, lower.tail = FALSE)),
      list(at(pcoxian, x, lower.tail = FALSE, log.p = TRUE),
           pcox(x, cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE)),
      list(at(hcoxian, x), hcox(x, cx$prob, cx$rate)),
      list(at(hcoxian, x, log = TRUE), hcox(x, cx$prob, cx$rate, log = TRUE)),
      list(at(Hcoxian, x), Hcox(x, cx$prob, cx$rate)),
      list(at(qcoxian, u), qcox(u, cx$prob, cx$rate)),
      list(at(qcoxian, log(u), lower.tail = FALSE, log.p = TRUE),
           qcox(log(u), cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE)))
    for (i in seq_along(cmp))
      expect_equal(cmp[[i]][[1]], cmp[[i]][[2]], tolerance = 1e-12, info = sprintf("%s, value %d", name, i))
  }
})

test_that("the mean and the restricted mean are integrals of the survival function", {
  for (name in names(shapes)) {
    s <- shapes[[name]]
    a <- shape_args(s$ratio, s$stop)
    S <- function(u) do.call(pcoxian, c(list(u, mean = s$mean), a, list(lower.tail = FALSE)))
    whole <- integrate(S, 0, Inf, rel.tol = 1e-11)$value
    expect_equal(do.call(mean_coxian, c(list(mean = s$mean), a)), s$mean, tolerance = 1e-14)
    expect_equal(whole, s$mean, tolerance = 1e-9, info = name)
    t <- c(1e-6, 0.3, 2, 50)
    for (start in c(0, 0.7)) {
      ref <- vapply(t, function(b) if (b <= start) 0 else
        integrate(S, start, b, rel.tol = 1e-12)$value / S(start), 0)
      got <- do.call(rmst_coxian, c(list(t, mean = s$mean), a, list(start = start)))
      expect_equal(got, ref, tolerance = 1e-9, info = sprintf("%s, start %g", name, start))
    }
  }
})

test_that("the mean is a scale: multiplying it by c is T multiplied by c", {
  a <- shape_args(c(0.5, 6), c(0.3, 0.2))
  x <- c(0.05, 0.6, 2.2, 9)
  for (c in c(1e-3, 0.4, 7)) {
    d1 <- do.call(dcoxian, c(list(x * c, mean = 1.3 * c), a, list(log = TRUE)))
    d0 <- do.call(dcoxian, c(list(x, mean = 1.3), a, list(log = TRUE)))
    expect_equal(d1, d0 - log(c), tolerance = 1e-12)
    p1 <- do.call(pcoxian, c(list(x * c, mean = 1.3 * c), a))
    expect_equal(p1, do.call(pcoxian, c(list(x, mean = 1.3), a)), tolerance = 1e-12)
  }
})

test_that("the functions recycle points and parameter vectors, one Coxian per element", {
  mean <- c(1, 2, 0.5)
  ratio1 <- matrix(c(3, 0.5, 1), ncol = 1)  # flexsurv passes one-column matrices
  stop1 <- c(0.2, 0.7, 0)
  x <- c(0.1, 0.8, 2, 5, 0.3, 1.1)
  got <- dcoxian(x, mean = mean, ratio1 = ratio1, stop1 = stop1)
  want <- vapply(seq_along(x), function(i) {
    j <- (i - 1L) %% 3L + 1L
    cx <- implied(mean[j], ratio1[j], stop1[j])
    dcox(x[i], cx$prob, cx$rate)
  }, 0)
  expect_equal(got, want, tolerance = 1e-12)
  # One point against many Coxians.
  expect_equal(pcoxian(1, mean = mean, ratio1 = ratio1, stop1 = stop1),
               vapply(1:3, function(j) { cx <- implied(mean[j], ratio1[j], stop1[j]); pcox(1, cx$prob, cx$rate) }, 0),
               tolerance = 1e-12)
  expect_identical(dcoxian(numeric(0), mean = 1, ratio1 = 2, stop1 = 0.5), numeric(0))
  set.seed(5)
  r <- rcoxian(4000, mean = c(1, 10), ratio1 = 2, stop1 = 0.4)
  expect_length(r, 4000)
  # Odd draws from the Coxian of mean 1, even ones of mean 10: means within
  # five standard errors.
  for (j in 1:2) {
    v <- r[seq(j, 4000, 2)]
    expect_lt(abs(mean(v) - c(1, 10)[j]), 5 * sd(v) / sqrt(2000))
  }
})

test_that("Coxians that differ in their mean only (covariates on the location) are each their own", {
  # The shape is shared by every element, the means differ (one of them
  # invalid): each value is that of the Coxian of its own mean.
  mean <- c(0.3, 1, 4.5, 1e3, -1)
  a <- list(ratio1 = 0.4, ratio2 = 7, stop1 = 0.25, stop2 = 0.5)
  x <- c(0.1, 0.7, 2, 900, 1, 0, 5, 1e-4, 3, 1)
  u <- c(0.01, 0.3, 0.5, 0.9, 0.2, 1e-8, 0.99, 0.6, 0.4, 0.3)
  each <- function(f, first, ...) vapply(seq_along(first), function(i) {
    m <- mean[(i - 1L) %% length(mean) + 1L]
    if (m <= 0) return(NaN)
    cx <- implied(m, c(a$ratio1, a$ratio2), c(a$stop1, a$stop2))
    f(first[i], cx$prob, cx$rate, ...)
  }, 0)
  at <- function(f, first, ...) suppressWarnings(do.call(f, c(list(first, mean = mean), a, list(...))))
  cmp <- list(
    d = list(at(dcoxian, x), each(dcox, x)),
    dlog = list(at(dcoxian, x, log = TRUE), each(dcox, x, log = TRUE)),
    p = list(at(pcoxian, x), each(pcox, x)),
    plog_upper = list(at(pcoxian, x, lower.tail = FALSE, log.p = TRUE),
                      each(pcox, x, lower.tail = FALSE, log.p = TRUE)),
    h = list(at(hcoxian, x), each(hcox, x)),
    hlog = list(at(hcoxian, x, log = TRUE), each(hcox, x, log = TRUE)),
    H = list(at(Hcoxian, x), each(Hcox, x)),
    q = list(at(qcoxian, u), each(qcox, u)),
    q_upper = list(at(qcoxian, u, lower.tail = FALSE), each(qcox, u, lower.tail = FALSE)))
  for (name in names(cmp))
    expect_equal(cmp[[name]][[1]], cmp[[name]][[2]], tolerance = 1e-12, info = name)
  expect_warning(do.call(dcoxian, c(list(x, mean = mean), a)), "NaNs produced")
  set.seed(6)
  r <- do.call(rcoxian, c(list(6000, mean = c(1, 10, 100)), a))
  for (j in 1:3) {
    v <- r[seq(j, 6000, 3)]
    expect_lt(abs(mean(v) - 10^(j - 1)), 5 * sd(v) / sqrt(2000))
  }
})

test_that("parameters that describe no Coxian give NaN with a warning, missing ones NA", {
  # The second of two Coxians has the bad parameter; the first is good.
  cases <- list(list("mean", -1), list("mean", 0), list("mean", Inf), list("ratio1", -2),
                list("ratio1", 0), list("stop1", 1.5), list("stop1", -0.1))
  for (cs in cases) {
    args <- list(mean = 1, ratio1 = 2, stop1 = 0.5)
    args[[cs[[1]]]] <- c(args[[cs[[1]]]], cs[[2]])
    v <- NULL
    info <- sprintf("%s = %g", cs[[1]], cs[[2]])
    expect_warning(v <- do.call(dcoxian, c(list(c(0.5, 0.5)), args)), "NaNs produced", info = info)
    expect_true(is.finite(v[1]) && is.nan(v[2]), info = info)
  }
  expect_identical(dcoxian(1, mean = NA_real_, ratio1 = 2, stop1 = 0.5), NA_real_)
  expect_error(dcoxian(1, mean = 1, ratio1 = 2), "a Coxian of")
  expect_error(dcoxian(1, mean = 1, ratio1 = 2, stop2 = 0.5), "a Coxian of")
  expect_error(dcoxian(1, 1, 2, 0.5), "must be named")
})

# ---- with flexsurv ----------------------------------------------------------

# A censored sample of a Coxian(2) with well separated rates, whose maximum
# of the likelihood lies inside the parameter space.
set.seed(21)
n <- 600
t0 <- rcox(n, c(0.35, 0.65), c(4, 0.7))
cens <- rexp(n, 0.35)
surv_data <- data.frame(time = pmin(t0, cens), status = as.numeric(t0 <= cens))

# The sample with weights, delayed entries and interval-censored times.
set.seed(22)
surv_data$w <- sample(1:3, n, replace = TRUE)
surv_data$entry <- ifelse(runif(n) < 0.3, surv_data$time * runif(n), 0)
surv_data$upper <- ifelse(surv_data$status == 1, surv_data$time, Inf)
surv_data$lo <- ifelse(surv_data$status == 1, floor(4 * surv_data$time) / 4, surv_data$time)
surv_data$hi <- ifelse(surv_data$status == 1, surv_data$lo + 0.25, Inf)

# Each kind of data flexsurvreg takes: its formula, and the same data for
# fitcox and loglikcox.
data_cases <- function(d) {
  Surv <- survival::Surv
  list(
    right = list(f = Surv(time, status) ~ 1, y = Surv(d$time, d$status)),
    weighted = list(f = Surv(time, status) ~ 1, y = Surv(d$time, d$status), w = d$w),
    truncated = list(f = Surv(entry, time, status) ~ 1, y = Surv(d$entry, d$time, d$status)),
    interval = list(f = Surv(lo, hi, type = "interval2") ~ 1, y = Surv(d$lo, d$hi, type = "interval2")),
    exact_or_right = list(f = Surv(time, upper, type = "interval2") ~ 1,
                          y = Surv(d$time, d$upper, type = "interval2")))
}

test_that("flexsurvreg with the Coxian of 2 phases and no covariates reaches fitcox's maximum", {
  skip_if_not_installed("flexsurv")
  skip_if_not_installed("survival")
  cases <- data_cases(surv_data)
  # From the default starts (fitcox's covariate-free fit, from whatever
  # kind of data the model frame holds) and, on the right-censored data,
  # from a poor start.
  # One phase, the exponential distribution, from its default start too.
  runs <- c(lapply(cases, function(cs) c(cs, list(inits = NULL, pn = 2L))),
            list(poor_start = c(cases$right, list(inits = c(mean = 3, ratio1 = 1.5, stop1 = 0.5), pn = 2L)),
                 exponential = c(cases$right, list(inits = NULL, pn = 1L))))
  for (name in names(runs)) {
    cs <- runs[[name]]
    fc <- fitcox(cs$y, cs$pn, weights = cs$w)
    args <- list(cs$f, data = surv_data, dist = flexsurv_coxian(cs$pn))
    if (!is.null(cs$w)) args$weights <- surv_data$w
    if (!is.null(cs$inits)) args$inits <- cs$inits
    fs <- do.call(flexsurv::flexsurvreg, args)
    expect_equal(fs$loglik, fc$loglik, tolerance = 1e-4 / abs(fc$loglik), info = name)
    # The fitted parameters describe fitcox's Coxian: the same distribution
    # function.
    est <- fs$res[, "est"]
    t <- c(0.1, 0.5, 1, 3, 8)
    expect_equal(do.call(pcoxian, c(list(t), as.list(est))), pcox(t, fc$prob, fc$rate),
                 tolerance = 2e-3, info = name)
  }
})

test_that("flexsurvreg's log-likelihood of given parameters is loglikcox's, for every kind of data it takes", {
  skip_if_not_installed("flexsurv")
  skip_if_not_installed("survival")
  pars <- c(mean = 1.4, ratio1 = 5, stop1 = 0.3)
  cx <- implied(pars[[1]], pars[[2]], pars[[3]])
  cases <- data_cases(surv_data)
  for (name in names(cases)) {
    cs <- cases[[name]]
    args <- list(cs$f, data = surv_data, dist = flexsurv_coxian(2), inits = pars, fixedpars = TRUE)
    if (!is.null(cs$w)) args$weights <- surv_data$w
    fs <- do.call(flexsurv::flexsurvreg, args)
    expect_equal(fs$loglik, loglikcox(cs$y, cx$prob, cx$rate, weights = cs$w, gradient = FALSE)$loglik,
                 tolerance = 1e-10, info = name)
  }
})

test_that("a covariate on the mean is an accelerated failure time model", {
  skip_if_not_installed("flexsurv")
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  set.seed(23)
  n <- 800
  d <- data.frame(x = rbinom(n, 1, 0.5), z = rnorm(n))
  beta <- c(x = 0.6, z = -0.3)
  t0 <- rcox(n, c(0.35, 0.65), c(4, 0.7)) * exp(beta[["x"]] * d$x + beta[["z"]] * d$z)
  cens <- rexp(n, 0.3)
  d$time <- pmin(t0, cens)
  d$status <- as.numeric(t0 <= cens)
  # At given parameters, flexsurvreg's log-likelihood is the baseline's
  # written here: T exp(-x'b) is the baseline Coxian, so an event at t
  # counts log f0(t exp(-x'b)) - x'b and a censored time log S0(t exp(-x'b)).
  pars <- c(mean = 1.2, ratio1 = 5, stop1 = 0.35, x = 0.5, z = -0.2)
  cx <- implied(pars[["mean"]], pars[["ratio1"]], pars[["stop1"]])
  lp <- pars[["x"]] * d$x + pars[["z"]] * d$z
  u <- d$time * exp(-lp)
  ev <- d$status == 1
  ll <- sum(dcox(u[ev], cx$prob, cx$rate, log = TRUE) - lp[ev]) +
    sum(pcox(u[!ev], cx$prob, cx$rate, lower.tail = FALSE, log.p = TRUE))
  fixed <- flexsurv::flexsurvreg(Surv(time, status) ~ x + z, data = d, dist = flexsurv_coxian(2),
                                 inits = pars, fixedpars = TRUE)
  expect_equal(fixed$loglik, ll, tolerance = 1e-10)
  fs <- flexsurv::flexsurvreg(Surv(time, status) ~ x + z, data = d, dist = flexsurv_coxian(2))
  # The coefficients of fitcox's accelerated failure time regression, where
  # fitcox takes a formula.
  skip_if(!("model" %in% names(formals(fitcox))), "fitcox does not fit a formula")
  reg <- fitcox(Surv(time, status) ~ x + z, data = d, pn = 2, model = "aft")
  expect_equal(unname(fs$res[c("x", "z"), "est"]), unname(coef(reg)[c("x", "z")]), tolerance = 1e-3)
  expect_equal(fs$loglik, as.numeric(logLik(reg)), tolerance = 1e-4 / abs(fs$loglik))
})

test_that("Coxians of different sizes are components of flexsurvmix", {
  skip_if_not_installed("flexsurv")
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  set.seed(24)
  n <- 500
  ev <- sample(1:2, n, replace = TRUE, prob = c(0.4, 0.6))
  d <- data.frame(time = ifelse(ev == 1, rexp(n, 0.8), rcox(n, c(0.35, 0.65), c(4, 0.7))),
                  status = 1, ev = ev)
  m <- flexsurv::flexsurvmix(Surv(time, status) ~ 1, data = d, event = ev,
                             dists = list(flexsurv_coxian(1), flexsurv_coxian(2)))
  # Every event's component is known, so the likelihood separates: the
  # mixing probabilities are the components' shares and each component is
  # the maximum likelihood fit of its own times.
  k <- table(ev)
  ll <- sum(k * log(k / n)) + fitcox(d$time[ev == 1], 1)$loglik + fitcox(d$time[ev == 2], 2)$loglik
  expect_equal(m$loglik, ll, tolerance = 1e-4 / abs(ll))
})
