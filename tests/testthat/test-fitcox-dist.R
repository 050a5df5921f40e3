# The Coxian closest to a density: the quadrature rule on the supports it
# meets, the reported divergence, area and moment errors against integrate,
# recovery of a Coxian, the one-phase fit in closed form, and the errors.

dist_rule <- sorvane:::dist_rule
dist_moment <- sorvane:::dist_moment
checked <- function(d, ...) sorvane:::dist_density(d, list(...), NULL)
euler <- -digamma(1)

# Densities with the features the rule must handle: smooth at 0, singular at
# 0 (x^-1/2 and x^-4/5), a heavy tail, a narrow body, a scale far from 1,
# jumps at breaks or at an edge it has to find, a singularity at a break,
# and a density cut off by lower and upper. mass is the integral on
# [lower, upper], moments those of the density normalised there.
weibull_half <- function(k, a, b) gamma(2 * k + 1) * (pgamma(sqrt(b), 2 * k + 1) - pgamma(sqrt(a), 2 * k + 1))
rule_cases <- list(
  exponential = list(d = checked(dexp, rate = 2), moments = factorial(1:3) / 2^(1:3)),
  weibull_0.5 = list(d = checked(dweibull, shape = 0.5), moments = gamma(1 + 2 * (1:3))),
  weibull_0.2 = list(d = checked(dweibull, shape = 0.2), moments = gamma(1 + 5 * (1:3))),
  # Other orders of the panels' Gauss-Legendre rule.
  weibull_0.5_n3 = list(d = checked(dweibull, shape = 0.5), n = 3, moments = gamma(1 + 2 * (1:3))),
  lognormal_0.8_n40 = list(d = checked(dlnorm, sdlog = 0.8), n = 40,
                           moments = exp((1:3)^2 * 0.8^2 / 2)),
  lognormal_1.8 = list(d = checked(dlnorm, sdlog = 1.8), moments = exp((1:3)^2 * 1.8^2 / 2)),
  lognormal_0.2 = list(d = checked(dlnorm, meanlog = 3, sdlog = 0.2),
                       moments = exp(3 * (1:3) + (1:3)^2 * 0.2^2 / 2)),
  gamma_far = list(d = checked(dgamma, shape = 3, rate = 1e-5), moments = c(3, 12, 60) * 1e5^(1:3)),
  uniform_breaks = list(d = checked(dunif, min = 1, max = 2), breaks = c(1, 2),
                        moments = (2^(2:4) - 1) / (2:4)),
  uniform_ends = list(d = checked(dunif, min = 1, max = 2), lower = 1, upper = 2,
                      moments = (2^(2:4) - 1) / (2:4)),
  # The jump at 1.3 is not given: the rule finds the edge of the zero region.
  shifted_exponential = list(d = checked(function(x) dexp(x - 1.3)),
                             moments = c(2.3, 1.3^2 + 2 * 1.3 + 2, 1.3^3 + 3 * 1.3^2 + 6 * 1.3 + 6)),
  # x^-1/2 at 1, the lower end of a piece away from 0; E (1 + Y)^k for the
  # Weibull Y of shape 1/2, from E Y^k = 2, 24, 720.
  singular_break = list(d = checked(function(x) dweibull(x - 1, 0.5)), breaks = 1,
                        moments = c(3, 29, 799)),
  # A zero at 1, which is a point of the scan, and a form that gives NaN
  # (Inf * 0) beyond 1e154, where the scan need not go.
  naive = list(d = checked(function(x) (x - 1)^2 * exp(-x)),
               moments = factorial(3:5) - 2 * factorial(2:4) + factorial(1:3)),
  weibull_cut = list(d = checked(dweibull, shape = 0.5), lower = 0.5, upper = 3,
                     mass = weibull_half(0, 0.5, 3),
                     moments = vapply(1:3, weibull_half, 0, 0.5, 3) / weibull_half(0, 0.5, 3))
)

test_that("the rule integrates the density and its first three moments to closed forms", {
  for (name in names(rule_cases)) {
    cs <- utils::modifyList(list(lower = 0, upper = Inf, breaks = NULL, mass = 1, n = 8),
                            rule_cases[[name]])
    rule <- dist_rule(cs$d, cs$lower, cs$upper, cs$breaks, cs$n)
    expect_equal(rule$total, cs$mass, tolerance = 1e-12, label = name)
    # The fit's own nodes and weights, which carry the log-likelihood.
    expect_equal(sum(rule$w * rule$f), cs$mass, tolerance = 1e-12, label = paste(name, "fit rule"))
    expect_equal(sum(rule$w * rule$f * rule$x) / cs$mass, cs$moments[1], tolerance = 1e-12,
                 label = paste(name, "fit rule mean"))
    for (k in 1:3)
      expect_equal(dist_moment(rule, cs$d, k), cs$moments[k], tolerance = 1e-12,
                   label = paste(name, "moment", k))
    expect_true(all(rule$x > cs$lower & rule$x < cs$upper), label = name)
    # No panel straddles a break or the edge of a zero region.
    for (b in c(cs$breaks, if (name == "shifted_exponential") 1.3))
      expect_false(any(rule$panels[, 1L] < b & rule$panels[, 2L] > b), label = paste(name, b))
  }
})

test_that("a singularity away from the breaks is reported, and resolved at a break", {
  # c |x - 1.3|^(-1/2) on [0, 2.6], of total mass 1.
  spike <- checked(function(x) ifelse(x < 2.6, 1 / (4 * sqrt(1.3) * sqrt(abs(x - 1.3))), 0))
  expect_warning(dist_rule(spike, 0, Inf, NULL), "near x = 1.3")
  expect_silent(rule <- dist_rule(spike, 0, Inf, 1.3))
  expect_equal(rule$total, 1, tolerance = 1e-12)
})

test_that("a moment that does not converge is NA", {
  # Lomax tails, f ~ x^(-alpha - 1): E X^k is finite for k < alpha only.
  for (alpha in c(1.5, 2.5)) {
    d <- checked(function(x) alpha / (1 + x)^(alpha + 1))
    rule <- dist_rule(d, 0, Inf)
    m <- vapply(1:3, function(k) dist_moment(rule, d, k), 0)
    exact <- c(1 / (alpha - 1), 2 / ((alpha - 1) * (alpha - 2)), NA)
    exact[seq_len(3) >= alpha] <- NA
    expect_equal(m, exact, tolerance = 1e-10, label = paste("alpha", alpha))
  }
})

# The divergence, area and moment errors of a fit by integrate, over the
# pieces (a, b) of the target's support; the area's integrand cut where the
# densities cross, found by uniroot between the points of a fine grid where
# f - g changes sign, with the Coxian's mass outside the support.
reference_measures <- function(f, fit, pieces, moments) {
  g <- function(x) dcox(x, fit$prob, fit$rate)
  int <- function(h, a, b) stats::integrate(h, a, b, rel.tol = 1e-12, abs.tol = 0,
                                            subdivisions = 5000L)$value
  kl_term <- function(x) {
    fx <- f(x)
    ifelse(fx > 0, fx * (log(fx) - dcox(x, fit$prob, fit$rate, log = TRUE)), 0)
  }
  gap <- function(x) f(x) - g(x)
  kl <- 0
  area <- 0
  for (p in pieces) {
    a <- p[1L]
    b <- p[2L]
    kl <- kl + int(kl_term, a, b)
    top <- if (is.finite(b)) b else a + 1e4
    x <- a + 10^seq(-9, log10(top - a), length.out = 20001L)
    v <- gap(x)
    i <- which(sign(v[-1L]) * sign(v[-length(v)]) < 0)
    roots <- vapply(i, function(j) stats::uniroot(gap, x[c(j, j + 1L)], tol = 1e-15)$root, 0)
    cuts <- c(a, roots, b)
    for (j in seq_len(length(cuts) - 1L))
      area <- area + int(function(x) abs(gap(x)), cuts[j], cuts[j + 1L])
  }
  ends <- unlist(pieces)
  outside <- int(g, 0, ends[1L]) * (ends[1L] > 0) +
    (if (is.finite(ends[length(ends)])) int(g, ends[length(ends)], Inf) else 0)
  fit_moments <- vapply(1:3, function(k) int(function(x) x^k * g(x), 0, Inf), 0)
  list(divergence = kl, area = area + outside,
       moment_error = fit_moments / moments - 1)
}

measure_cases <- list(
  weibull_1.5 = list(args = list(dweibull, 2, shape = 1.5), f = function(x) dweibull(x, 1.5),
                     pieces = list(c(0, Inf)), moments = gamma(1 + (1:3) / 1.5)),
  # Mass of the fit below 1 and above 2, where the target is 0.
  uniform = list(args = list(dunif, 2, breaks = c(1, 2), min = 1, max = 2),
                 f = function(x) dunif(x, 1, 2), pieces = list(c(1, 2)),
                 moments = (2^(2:4) - 1) / (2:4)),
  lognormal_0.8 = list(args = list(dlnorm, 2, sdlog = 0.8), f = function(x) dlnorm(x, 0, 0.8),
                       pieces = list(c(0, Inf)), moments = exp((1:3)^2 * 0.32)),
  # A heavy tail: the third moment does not exist.
  lomax_2.5 = list(args = list(function(x) 2.5 / (1 + x)^3.5, 1), f = function(x) 2.5 / (1 + x)^3.5,
                   pieces = list(c(0, Inf)), moments = c(1 / 1.5, 2 / 0.75, NA))
)

test_that("the divergence, area and moment errors agree with integrate", {
  for (name in names(measure_cases)) {
    cs <- measure_cases[[name]]
    fit <- do.call(fitcox_dist, cs$args)
    ref <- reference_measures(cs$f, fit, cs$pieces, cs$moments)
    expect_equal(fit$divergence, ref$divergence, tolerance = 1e-9, label = paste(name, "divergence"))
    expect_equal(fit$area, ref$area, tolerance = 1e-9, label = paste(name, "area"))
    expect_equal(is.na(fit$moment_error), is.na(cs$moments), ignore_attr = TRUE, label = name)
    ok <- !is.na(cs$moments)
    expect_lt(max(abs(fit$moment_error[ok] - ref$moment_error[ok])), 1e-9, label = paste(name, "moments"))
    expect_equal(unname(fit$moments["target", ok]), cs$moments[ok], tolerance = 1e-12,
                 label = paste(name, "target moments"))
    # The mean log-density of the fit under the target, int f log g.
    expect_equal(fit$loglik, stats::integrate(function(x) {
      fx <- cs$f(x)
      ifelse(fx > 0, fx * dcox(x, fit$prob, fit$rate, log = TRUE), 0)
    }, cs$pieces[[1]][1], cs$pieces[[1]][2], rel.tol = 1e-12)$value, tolerance = 1e-9,
    label = paste(name, "loglik"))
  }
})

test_that("a Coxian target is recovered at its own number of phases", {
  prob <- c(0.3, 0.7)
  rate <- c(3, 1)
  fit <- fitcox_dist(function(x) dcox(x, prob, rate), 2)
  expect_lt(fit$divergence, 1e-8)
  expect_lt(fit$area, 1e-4)
  expect_equal(fit$prob, prob, tolerance = 1e-4)
  expect_equal(fit$rate, rate, tolerance = 1e-4)
  expect_lt(max(abs(fit$moment_error)), 1e-6)
})

test_that("one phase is the exponential with the target's mean, at its closed-form divergence", {
  # KL(f || exp(rate)) = int f log f - log(rate) + rate E X, rate = 1 / E X.
  cases <- list(
    exponential = list(args = list(dexp, 1, rate = 2), rate = 2, kl = 0),
    gamma_2 = list(args = list(dgamma, 1, shape = 2), rate = 1 / 2, kl = log(2) - euler),
    weibull_0.5 = list(args = list(dweibull, 1, shape = 0.5), rate = 1 / 2, kl = euler),
    uniform = list(args = list(dunif, 1, min = 1, max = 2, breaks = c(1, 2)), rate = 2 / 3,
                   kl = log(1.5) + 1)
  )
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- do.call(fitcox_dist, cs$args)
    expect_equal(fit$rate, cs$rate, tolerance = 1e-10, label = name)
    expect_lt(abs(fit$divergence - cs$kl), 1e-10, label = name)
    expect_lt(abs(fit$moment_error[1]), 1e-10, label = name)
  }
})

test_that("an unnormalised density is normalised with a warning", {
  expect_warning(fit <- fitcox_dist(function(x) 3 * dexp(x, 2), 1), "integrates to 3 ")
  expect_equal(fit$rate, 2, tolerance = 1e-10)
  expect_lt(fit$divergence, 1e-12)
  # Mass below lower: the exponential cut at 1 is 1 + Exp(1), of mean 2; the
  # exponential of rate 1/2 is log 2 from it.
  expect_warning(fit <- fitcox_dist(dexp, 1, lower = 1), "integrates to 0.36787944")
  expect_equal(fit$rate, 0.5, tolerance = 1e-10)
  expect_equal(fit$divergence, log(2), tolerance = 1e-10)
})

test_that("several numbers of phases: the smallest divergence, with the table", {
  shape <- 1.5
  fit <- fitcox_dist(dweibull, 1:2, shape = shape)
  mu <- gamma(1 + 1 / shape)
  entropy <- euler * (1 - 1 / shape) + log(1 / shape) + 1
  expect_equal(fit$table$pn, 1:2)
  expect_equal(fit$table$divergence[1], -entropy + log(mu) + 1, tolerance = 1e-10)
  expect_equal(fit$pn, which.min(fit$table$divergence))
  expect_equal(fit$divergence, min(fit$table$divergence))
  expect_equal(fit$area, fit$table$area[fit$pn])
})

test_that("the fit object: no standard errors or observations, its own print", {
  fit <- fitcox_dist(dweibull, 2, shape = 1.5)
  expect_s3_class(fit, c("coxfit_dist", "coxfit"))
  expect_true(all(is.na(vcov(fit))))
  expect_equal(dim(vcov(fit)), c(4L, 4L))
  expect_true(is.na(nobs(fit)))
  expect_equal(as_coxian(fit), coxian(fit$prob, fit$rate))
  out <- capture.output(print(fit))
  expect_true(any(grepl("dweibull(shape = 1.5)", out, fixed = TRUE)))
  expect_true(any(grepl("divergence", out)))
  expect_true(any(grepl("relative error", out)))
  expect_false(any(grepl("observations|log-likelihood|AIC", out)))
  expect_false(any(grepl("observations", capture.output(print(summary(fit))))))
})

test_that("bad arguments and bad densities are errors that say what is wrong", {
  cases <- list(
    list(quote(fitcox_dist(3, 2)), "'d' must be a density function"),
    list(quote(fitcox_dist(dexp)), "'pn' must be given"),
    list(quote(fitcox_dist(dexp, 0)), "'pn' must be whole numbers"),
    list(quote(fitcox_dist(dexp, 1.5)), "'pn' must be whole numbers"),
    list(quote(fitcox_dist(dexp, 2, lower = 2, upper = 1)), "'lower' \\(2\\) must be less than 'upper' \\(1\\)"),
    list(quote(fitcox_dist(dexp, 2, lower = 1, upper = 1)), "must be less than 'upper'"),
    list(quote(fitcox_dist(dexp, 2, lower = -1)), "'lower' must be a single finite number, at least 0"),
    list(quote(fitcox_dist(dexp, 2, upper = NA)), "'upper' must be a single number"),
    list(quote(fitcox_dist(dexp, 2, breaks = c(1, -1))), "strictly between 'lower' and 'upper' \\(0, Inf\\), not at -1"),
    list(quote(fitcox_dist(dexp, 2, breaks = 0)), "strictly between"),
    list(quote(fitcox_dist(dexp, 2, upper = 3, breaks = 3)), "not at 3"),
    list(quote(fitcox_dist(dexp, 2, breaks = NA)), "'breaks' must be a numeric vector without NA"),
    list(quote(fitcox_dist(dexp, 2, n = 1)), "'n'.*from 2 to 100"),
    list(quote(fitcox_dist(dexp, 2, control = 1)), "'control' must be a list"),
    list(quote(fitcox_dist(function(x) -dexp(x), 2)), "negative value \\(-1\\)"),
    list(quote(fitcox_dist(function(x) ifelse(x > 5, NaN, dexp(x)), 2)), "returned NaN or NA at x = 5.6"),
    list(quote(fitcox_dist(function(x) ifelse(x > 3, Inf, dexp(x)), 2)), "returned Inf at x = 3.16"),
    list(quote(fitcox_dist(function(x) dexp(x)[-1], 2)), "as long as x"),
    list(quote(fitcox_dist(function(x) "a", 2)), "class \"character\""),
    list(quote(fitcox_dist(function(x) 0 * x, 2)), "total mass is zero"),
    list(quote(fitcox_dist(function(x) 1 / (1 + x)^2, 2)), "no finite mean")
  )
  for (cs in cases)
    expect_error(eval(cs[[1]]), cs[[2]], label = deparse(cs[[1]]))
})

test_that("a tail held apart for the exact engine leaves the log-likelihood and gradient as they are", {
  # A heavy tail, so that nodes lie far beyond 20 times the mean; the
  # reference is the exact engine at every node, in one piece.
  rule <- dist_rule(checked(dlnorm, sdlog = 1.8), 0, Inf)
  nodes <- sorvane:::dist_fit_nodes(rule)
  d <- sorvane:::fit_data(nodes$x, nodes$w, NULL, NULL)
  apart <- sorvane:::dist_apart(d)
  expect_false(is.null(apart$apart))
  expect_equal(length(apart$apart$xo) + length(apart$apart$piece$xo), length(d$xo))
  coxians <- list(spread = list(prob = c(0.3, 0.4, 0.2, 0.1), rate = c(20, 2, 0.2, 0.02)),
                  fast_cluster = list(prob = c(0, 0, 0.6, 0.4), rate = c(9, 9, 8.999, 0.05)),
                  slow = list(prob = c(0.1, 0.2, 0.3, 0.4), rate = c(4e-5, 3e-5, 2e-5, 1e-5)))
  for (name in names(coxians)) {
    cx <- coxians[[name]]
    ref <- sorvane:::fit_loglik(d, cx$prob, cx$rate, TRUE, stepped = FALSE)
    for (engine in c(TRUE, FALSE)) {
      forced <- apart
      forced$apart$exact <- function(rate) engine
      v <- sorvane:::fit_loglik(forced, cx$prob, cx$rate, TRUE)
      expect_equal(v, ref, tolerance = 1e-10, label = paste(name, "tail exact", engine))
    }
  }
  # The model's choice: the tail by the exact engine where a cluster of
  # fast phases never decays, by steps where every phase is slow enough to
  # cross each gap in one step.
  expect_true(apart$apart$exact(coxians$fast_cluster$rate))
  expect_false(apart$apart$exact(coxians$slow$rate))
})

test_that("a size off the ladder is no worse than the size it grows from", {
  # 9 phases grow from 8: grown from a light fit of 8 the lognormal's fit
  # stayed at 1.22e-4, above the 1.18e-4 of 8 phases fitted in full.
  d <- function(x) dlnorm(x, 0, 0.8)
  eight <- fitcox_dist(d, 8)
  nine <- fitcox_dist(d, 9)
  expect_lte(nine$divergence, eight$divergence + 1e-12)
})

test_that("a nearly flat ridge is followed to a small divergence, not left at a poorer point", {
  # Weibull(1.5) at 12 phases: Newton's steps on a Hessian carried along by
  # rank-one updates ended at a divergence of 1.7e-6 and called it converged;
  # fresh differences at every iterate reach 9.6e-8 (by integrate here).
  f <- function(x) dweibull(x, 1.5)
  fit <- suppressWarnings(fitcox_dist(f, 12))
  term <- function(x) f(x) * (dweibull(x, 1.5, log = TRUE) - dcox(x, fit, log = TRUE))
  kl <- sum(vapply(list(c(0, 0.5), c(0.5, 2), c(2, 6), c(6, Inf)), function(p)
    stats::integrate(term, p[1L], p[2L], rel.tol = 1e-10, abs.tol = 1e-14)$value, 0))
  expect_lt(kl, 2e-7)
  # Where the fit says it has not converged, it says why.
  if (!fit$converged)
    expect_match(fit$message, "flat along a ridge")
})

test_that("a fit that says it converged is at its minimum to the accuracy it states", {
  # KL(f || fit) by integrate between quantiles of f, written here.
  kl_integrate <- function(f, logf, q, fit) {
    term <- function(x) {
      v <- f(x) * (logf(x) - dcox(x, fit, log = TRUE))
      v[f(x) == 0] <- 0
      v
    }
    cuts <- c(0, q(c(1e-12, 1e-6, 1e-3, 0.1, 0.5, 0.9, 0.999, 1 - 1e-6, 1 - 1e-12)), Inf)
    sum(vapply(seq_len(length(cuts) - 1L), function(i)
      stats::integrate(term, cuts[i], cuts[i + 1L], rel.tol = 1e-11, abs.tol = 1e-16)$value, 0))
  }
  # Weibull(1.5) at 12 phases sits on a nearly flat ridge, where the
  # gradient test of a log-likelihood of many points fails at points that
  # a longer run no longer improves; lognormal(0, 0.8) at 8 phases passes it.
  cases <- list(
    list(name = "Weibull(1.5), 12 phases", pn = 12L, f = function(x) dweibull(x, 1.5),
         logf = function(x) dweibull(x, 1.5, log = TRUE), q = function(p) qweibull(p, 1.5)),
    list(name = "lognormal(0, 0.8), 8 phases", pn = 8L, f = function(x) dlnorm(x, 0, 0.8),
         logf = function(x) dlnorm(x, 0, 0.8, log = TRUE), q = function(p) qlnorm(p, 0, 0.8)))
  for (cs in cases) {
    fit <- fitcox_dist(cs$f, cs$pn)
    expect_true(fit$converged, label = cs$name)
    expect_match(fit$message, "^converged", label = cs$name)
    kl <- kl_integrate(cs$f, cs$logf, cs$q, fit)
    # The divergence the fit reports is the one at the point it reports.
    expect_equal(fit$divergence, kl, tolerance = 1e-4, label = cs$name)
    # The accuracy it states: the gain below which it stopped, or divtol
    # (1e-3) times the divergence where the gradient test passed.
    stated <- regmatches(fit$message, regexpr("less than [0-9.e+-]+", fit$message))
    accuracy <- max(1e-3 * kl, if (length(stated)) as.numeric(sub("less than ", "", stated)))
    # A run on a finer rule (16 nodes a panel, so that the quadrature's
    # error is far smaller) with a tolerance a thousand times tighter finds
    # no point better by more than that.
    tight <- fitcox_dist(cs$f, cs$pn, n = 16L, control = list(divtol = 1e-6, maxit = 3000L))
    expect_gte(kl_integrate(cs$f, cs$logf, cs$q, tight), kl - accuracy, label = cs$name)
    # Cut short by the iteration limit, the fit is far from its minimum and
    # says so, with a warning.
    expect_warning(short <- fitcox_dist(cs$f, cs$pn, control = list(maxit = 30L)),
                   "not converged.*iteration limit")
    expect_false(short$converged, label = cs$name)
    expect_gt(kl_integrate(cs$f, cs$logf, cs$q, short), kl + 10 * accuracy, label = cs$name)
  }
})
