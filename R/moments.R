# moments.R: Coxians that match given raw moments.
#
# The work is done on T / E[T], of mean 1; the rates are divided by the mean
# at the end. Write r_k = E[T^k] / k! and c2 = E[T^2] - 1, the squared
# coefficient of variation. A Coxian whose paths end after phase j with
# probability P_j has r_k = sum_j P_j h_k(1/rate[1], ..., 1/rate[j]), h_k the
# complete homogeneous symmetric polynomial of the phase means (r_k of a sum
# of independent exponentials): every term is positive.
#
# Two moments. A Coxian of n phases has c2 >= 1/n, with equality only for the
# Erlang distribution, so ceiling(1/c2) phases are needed. For c2 >= 1 two
# phases do: the first of rate 2 and the second of rate 1/c2, entered with
# probability 1/(2 c2) (the exponential itself at c2 = 1). For
# 1/k <= c2 <= 1/(k-1), the mixture of the Erlang distributions of k-1 and k
# phases of one rate: with probability q the path ends after phase k - 1,
# where E[N] = k - q and E[N (N + 1)] = (1 + c2) E[N]^2 give
#   (1 + c2) q^2 - 2 k c2 q + k (k c2 - 1) = 0,
# the smaller root, and the rate k - q.
#
# Three moments: two families of n phases, each with three parameters, solved
# in closed form.
#
# "Exponential then Erlang": a first phase of mean u, after which the path
# ends with probability 1 - p or goes on through j = n - 1 phases of mean th.
# The Laplace transform of T is that of the rest Y (0 with probability 1 - p)
# divided by 1 + u s, so Y has r_k(Y) = r_k - u r_(k-1): with w = 1 - u,
#   E[Y] = w,  E[Y^2] = 2 (w - d),  E[Y^3] = 6 (r3 - u r2),  d = 1 - r2.
# Y is p times the moments of an Erlang(j): E[Y] E[Y^3] / E[Y^2]^2 =
# (j + 2)/(j + 1), which is linear in r3:
#   r3 = f(w) = (1 - w) r2 + cc (w - d)^2 / w,  cc = 2 (j + 2) / (3 (j + 1)),
# and a quadratic in w for a given r3. Then th = 2 (w - d) / ((j + 1) w) and
# p = (j + 1) w^2 / (2 j (w - d)). The family is a Coxian for 0 < w < 1 and
# p <= 1, that is between the roots of (j + 1) w^2 - 2 j w + 2 j d (real
# once c2 >= 1/n). f is convex in w; its minimum over that stretch is the
# smallest third moment that any Coxian of n phases has at this c2 (no
# random Coxian of 2 to 8 phases, nor any small perturbation of the extreme
# ones up to 12 phases, was found below it): at the critical point
# d / sqrt(1 - r2/cc) where that lies inside, else at w -> 1, a first phase
# of zero length, approached but not attained (mom_shortest). Its maximum
# is at p = 1, the exponential of mean u in series with the Erlang (the
# other end, w -> 0, only once c2 > 1, where f grows without bound).
#
# "Erlang then exponential": m = n - 1 phases of mean th, after which the
# path ends with probability 1 - a or goes on through an exponential of mean
# v. The cumulants of the two parts add up. With x = a v, the mean of the
# second part, and Q = (2 - a)/a >= 1, its cumulants are x, x^2 Q and
# x^3 (3 Q^2 + 1) / 2, and those of the Erlang are m th, m th^2, 2 m th^3, so
# m th = 1 - x, x^2 Q = P(x) = c2 - (1 - x)^2 / m, and the third cumulant k3
# of T gives the quartic (no cubic term)
#   (1 - 1/m^2) x^4 - 6 p0/m x^2 + (4/m^2 + 12 p0/m - 2 k3) x + 3 p0^2 = 0,
# p0 = c2 - 1/m. At a = 1 it is the series of the Erlang and an exponential,
# the largest third moment of the first family; as a -> 0 the rare long
# exponential takes the third moment to infinity at a fixed c2, which is
# possible once c2 > 1/(n - 1). So the two families together reach every
# third moment that a Coxian of n phases can have, and above the series
# (for c2 < 1/(n - 1)) none has a larger one.

coxian_from_moments <- function(moments, pn = NULL, tol = sqrt(.Machine$double.eps),
                                warn = FALSE) {
  call <- sys.call()
  if (!is.numeric(moments) || length(moments) < 2L)
    fail("'moments' must be a numeric vector of at least two raw moments, E[T] and E[T^2]", call)
  if (!all(is.finite(moments)))
    fail("'moments' must be finite (no NA, NaN or Inf)", call)
  if (!is.null(pn) && (!is.numeric(pn) || length(pn) != 1L || !is.finite(pn) || pn < 1 ||
                       pn != trunc(pn)))
    fail("'pn' must be NULL or a single whole number of phases, at least 1", call)
  if (!is.numeric(tol) || length(tol) != 1L || !is.finite(tol) || tol < 0 || tol >= 0.01)
    fail("'tol' must be a single number in [0, 0.01)", call)
  if (!is.logical(warn) || length(warn) != 1L || is.na(warn))
    fail("'warn' must be TRUE or FALSE", call)
  moments <- as.double(moments)
  mom_check(moments, call)
  # The moments of T / E[T], on the log scale so that high orders do not
  # overflow on the way.
  K <- length(moments)
  unit <- exp(log(moments) - seq_len(K) * log(moments[1L]))
  unit[1L] <- 1
  first <- unit[seq_len(min(K, 3L))]
  fewest <- if (is.null(pn)) mom_fewest(first, tol, call)
  sol <- if (is.null(pn)) fewest else mom_given(first, as.integer(pn), tol, call)
  if (K > 3L) {
    # Beyond three moments, by optimisation: with pn phases, or with the
    # fewest that match the first three but at least as many free
    # parameters (2 pn - 1) as moments.
    if (is.null(pn)) {
      pn <- max(length(fewest$rate), ceiling((K + 1) / 2))
      if (pn > length(fewest$rate)) sol <- mom_given(first, as.integer(pn), tol, call)
    } else {
      fewest <- tryCatch(mom_fewest(first, tol, call), error = function(e) NULL)
    }
    pn <- as.integer(pn)
    starts <- list(sol, mom_given(unit[1:2], pn, tol, call))
    if (!is.null(fewest) && length(fewest$rate) < pn)
      starts <- c(starts, list(mom_pad(fewest, pn)))
    # Pade approximants of the first 2 n - 1 moments, largest n first.
    for (n in seq_len(min(pn, (K + 1) %/% 2))) {
      pade <- mom_pade(unit, n)
      if (!is.null(pade)) starts <- c(list(mom_pad(pade, pn)), starts)
    }
    starts <- c(starts, mom_spread_starts(pn))
    sol <- mom_optimise(unit, pn, starts)
  }
  out <- coxian(sol$prob / sum(sol$prob), sol$rate / moments[1L])
  got <- mcox(seq_len(K), out$prob, out$rate)
  attr(out, "moment_error") <- got / moments - 1
  bad <- abs(attr(out, "moment_error")) > max(tol, 1e-10)
  if (warn && any(bad))
    warning(simpleWarning(sprintf(
      "a Coxian of %d %s cannot match %s: the relative error of E[T^%d] is %.3g (see attr(, \"moment_error\"))",
      length(out$rate), if (length(out$rate) == 1L) "phase" else "phases",
      if (K == 2L) "both moments" else if (K == 3L) "all three moments" else sprintf("all %d moments", K),
      which.max(abs(attr(out, "moment_error"))), max(abs(attr(out, "moment_error")))), call))
  out
}

# The most phases the fewest-phase search builds.
mom_max_phases <- 1000L

# Stops unless the moments are those of some positive random variable with a
# density: positive, with E[T^2] > E[T]^2 and, by the Cauchy-Schwarz
# inequality, E[T^(k-2)] E[T^k] >= E[T^(k-1)]^2 for every k (equality only
# for a distribution on two points, one of them 0, or on one point).
mom_check <- function(m, call) {
  if (m[1L] <= 0)
    fail(sprintf("the mean E[T] = moments[1] must be positive, not %g", m[1L]), call)
  if (any(m <= 0))
    fail(sprintf("every raw moment of a positive random variable is positive; moments[%d] = %g",
                 which(m <= 0)[1L], m[which(m <= 0)[1L]]), call)
  if (m[2L] <= m[1L]^2)
    fail(sprintf(paste0("the second moment must exceed the squared mean (the variance is positive): ",
                        "E[T^2] = %g, E[T]^2 = %g"), m[2L], m[1L]^2), call)
  moment <- function(k) if (k == 1L) "E[T]" else sprintf("E[T^%d]", k)
  for (k in seq_len(length(m))[-(1:2)]) {
    below <- m[k - 1L]^2 / m[k - 2L]
    if (m[k] <= below)
      fail(sprintf(paste0("%s = %.10g is at most %s^2 / %s = %.10g, and every positive random ",
                          "variable with a density has %s %s > %s^2"),
                   moment(k), m[k], moment(k - 1L), moment(k - 2L), below, moment(k - 2L),
                   moment(k), moment(k - 1L)), call)
  }
}

# The Coxian of the classic two-moment forms, on the unit scale: the
# exponential, the two-phase Coxian for c2 > 1 and the Erlang mixture below.
mom_two_classic <- function(c2, n) {
  if (n == 1L)
    return(list(prob = 1, rate = 1))
  if (c2 >= 1)
    return(list(prob = c(1 - 1 / (2 * c2), 1 / (2 * c2)), rate = c(2, 1 / c2)))
  k <- n
  # (1 + c2) q^2 - 2 k c2 q + k (k c2 - 1) = 0: the smaller root as the
  # product of the roots over the larger, free of cancellation near c2 = 1/k.
  big <- (k * c2 + sqrt(max(k * (1 - (k - 1) * c2), 0))) / (1 + c2)
  q <- min(max(k * (k * c2 - 1) / ((1 + c2) * big), 0), 1)
  list(prob = c(rep(0, k - 2L), q, 1 - q), rate = rep(k - q, k))
}

# The fewest phases for c2 (taken as 1/n within the tolerance), a double:
# it may be far beyond the integers for a tiny c2.
mom_min_phases <- function(c2, tol) {
  if (c2 >= 1 - tol) return(if (abs(c2 - 1) <= tol) 1 else 2)
  n <- ceiling(1 / c2)
  if (n > 2 && c2 * (n - 1) >= 1 - tol) n <- n - 1
  n
}

# The shortest first phase of the "exponential then Erlang" family, as a
# share of the mean. The family's smallest third moment for large SCVs is
# approached only as that phase shrinks to nothing (rates without bound);
# it is built with a first phase of at least this share, and moments below
# its third moment there take more phases or, with pn given, get the
# closest third moment with this first phase.
mom_shortest <- 1e-6

# The stretch of the "exponential then Erlang" family of n phases at r2:
# w in [lo, hi], and the minimum of f over it and where.
mom_b_stretch <- function(n, r2) {
  j <- n - 1
  d <- 1 - r2
  cc <- 2 * (j + 2) / (3 * (j + 1))
  # Non-negative once c2 >= 1/n, as the callers see to (up to rounding).
  s <- sqrt(max(j^2 - 2 * j * (j + 1) * d, 0))
  # The smaller root as the product of the roots over the larger.
  lo <- max(2 * j * d / (j + s), 0)
  hi <- min((j + s) / (j + 1), 1 - mom_shortest)
  lo <- min(lo, hi)
  f <- function(w) (1 - w) * r2 + cc * (w - d)^2 / w
  wmin <- if (r2 < cc) d / sqrt(1 - r2 / cc) else Inf
  wmin <- min(max(wmin, lo), hi)
  list(j = j, d = d, cc = cc, lo = lo, hi = hi, f = f, wmin = wmin, fmin = f(wmin))
}

# The "exponential then Erlang" Coxian with the given w.
mom_b_coxian <- function(st, w) {
  j <- st$j
  p <- min((j + 1) * w^2 / (2 * j * (w - st$d)), 1)
  th <- 2 * (w - st$d) / ((j + 1) * w)
  list(prob = c(1 - p, rep(0, j - 1L), p), rate = c(1 / (1 - w), rep(1 / th, j)))
}

# The w in [lo, hi] at which f(w) = r3: none, one or two.
mom_b_solve <- function(st, r3) {
  A <- st$cc - (1 - st$d)
  B <- (1 - st$d) - 2 * st$cc * st$d - r3
  C <- st$cc * st$d^2
  D <- B^2 - 4 * A * C
  # A double root near the minimum may round to a small negative D.
  if (D < 0) {
    if (D < -1e-12 * B^2) return(numeric(0))
    D <- 0
  }
  q <- -(B + if (B >= 0) sqrt(D) else -sqrt(D)) / 2
  w <- c(if (A != 0) q / A, if (q != 0) C / q)
  w <- w[is.finite(w) & w > 0 & w < 1 & w > st$d]
  # Rounding may put a root on the boundary a hair outside.
  w <- w[w >= st$lo * (1 - 1e-12) & w <= st$hi * (1 + 1e-12)]
  pmin(pmax(w, st$lo), st$hi)
}

# The series of m phases of mean th and one of mean v > th at c2 < 1, the
# largest r3 of the "exponential then Erlang" family (p = 1).
mom_series <- function(n, c2) {
  m <- n - 1
  root <- sqrt(max(m * ((m + 1) * c2 - 1), 0))
  v <- (1 + root) / (m + 1)
  th <- (1 - v) / m
  k3 <- 2 * m * th^3 + 2 * v^3
  list(r3 = (k3 + 3 * (1 + c2) - 2) / 6, prob = c(rep(0, m), 1), rate = c(rep(1 / th, m), 1 / v))
}

# The "Erlang then exponential" Coxians of n >= 3 phases with cumulants 1,
# c2, k3: the valid roots of the quartic, polished by Newton steps.
mom_a_solve <- function(n, c2, k3) {
  m <- n - 1
  p0 <- c2 - 1 / m
  coef <- c(3 * p0^2, 4 / m^2 + 12 * p0 / m - 2 * k3, -6 * p0 / m, 0, 1 - 1 / m^2)
  g <- function(x) (((coef[5] * x) * x + coef[3]) * x + coef[2]) * x + coef[1]
  dg <- function(x) ((4 * coef[5] * x) * x + 2 * coef[3]) * x + coef[2]
  roots <- polyroot(coef)
  x <- Re(roots[abs(Im(roots)) <= 1e-6 * pmax(abs(roots), 1e-300)])
  for (i in seq_len(4L)) {
    step <- g(x) / dg(x)
    step[!is.finite(step)] <- 0
    x <- x - step
  }
  P <- c2 - (1 - x)^2 / m
  x <- x[x > 0 & x < 1 & P >= x^2 * (1 - 1e-12)]
  lapply(x, function(x) {
    a <- min(2 * x^2 / (x^2 + c2 - (1 - x)^2 / m), 1)
    th <- (1 - x) / m
    list(prob = c(rep(0, m - 1L), 1 - a, a), rate = c(rep(1 / th, m), a / x))
  })
}

# The smallest and the largest r3 of a Coxian of n >= 2 phases at c2 (in
# (1/n, 1/(n - 1)] for a largest).
mom_bounds <- function(n, r2) {
  c2 <- 2 * r2 - 1
  st <- mom_b_stretch(n, r2)
  top <- if (c2 < 1 && c2 * (n - 1) <= 1) mom_series(n, c2)
  list(st = st, lo = st$fmin, hi = if (is.null(top)) Inf else top$r3, top = top)
}

# The Coxians of the two families of n >= 2 phases with moments 1, 2 r2, 6 r3.
mom_candidates <- function(n, r2, r3, b) {
  c2 <- 2 * r2 - 1
  out <- list()
  w <- mom_b_solve(b$st, r3)
  for (x in w) out[[length(out) + 1L]] <- mom_b_coxian(b$st, x)
  if (n > 2L && c2 * (n - 1) > 1)
    out <- c(out, mom_a_solve(n, c2, 6 * r3 - 6 * r2 + 2))
  # Only those that match (a root may lose digits near a boundary).
  want <- c(1, 2 * r2, 6 * r3)
  err <- vapply(out, function(s) max(abs(mom_of(s$prob, s$rate, 3L) / want - 1)), 0)
  out[err <= 1e-11]
}

# The spread of the rates of a Coxian, on the log scale, over the phases
# that are reached: of several that match, the least extreme is taken.
mom_spread <- function(s) {
  live <- rev(cumsum(rev(s$prob))) > 0
  diff(range(log(s$rate[live])))
}

# A Coxian of n phases with the moments 1, 2 r2, 6 r3 if n phases reach them
# (moments beyond a bound by at most tol taken onto it), else NULL; with
# exact = FALSE, the Coxian of n phases with the first two and the closest
# third (for c2 >= 1/n).
mom_three <- function(n, r2, r3, tol, exact = TRUE) {
  c2 <- 2 * r2 - 1
  if (n == 1L) {
    if (!exact || (abs(c2 - 1) <= tol && abs(r3 - 1) <= tol)) return(list(prob = 1, rate = 1))
    return(NULL)
  }
  if (c2 < (1 - tol) / n) return(NULL)
  b <- if (c2 * n > 1) mom_bounds(n, r2)
  if (!is.null(b) && r3 > b$lo && r3 < b$hi) {
    cand <- mom_candidates(n, r2, r3, b)
    if (length(cand)) return(cand[[which.min(vapply(cand, mom_spread, 0))]])
  }
  if (n == 2L && abs(c2 - 1) <= tol) {
    # At c2 = 1 two phases have only the exponential's third moment.
    if (!exact || abs(r3 - 1) <= tol) return(mom_two_classic(1, 2L))
    return(NULL)
  }
  if (c2 * n <= 1 + tol) {
    # The Erlang distribution, the only Coxian of n phases at c2 = 1/n.
    erl <- (n + 1) * (n + 2) / (6 * n^2)
    if (!exact || abs(r3 - erl) <= tol * erl) return(list(prob = c(rep(0, n - 1L), 1), rate = rep(n, n)))
    return(NULL)
  }
  # Not reached by the families: on a bound within the tolerance, or with
  # exact = FALSE the closer bound.
  if (exact) {
    if (abs(r3 - b$hi) <= tol * r3) return(list(prob = b$top$prob, rate = b$top$rate))
    if (abs(r3 - b$lo) <= tol * r3) return(mom_b_coxian(b$st, b$st$wmin))
    return(NULL)
  }
  if (r3 >= b$hi || (r3 > b$lo && r3 - b$lo > b$hi - r3))
    return(list(prob = b$top$prob, rate = b$top$rate))
  mom_b_coxian(b$st, b$st$wmin)
}

# The Coxian with the fewest phases that matches the first two or three
# moments (unit scale).
mom_fewest <- function(unit, tol, call) {
  c2 <- unit[2L] - 1
  n <- mom_min_phases(c2, tol)
  if (n > mom_max_phases)
    fail(sprintf(paste0("a squared coefficient of variation of %g needs %.0f phases (a Coxian of n ",
                        "phases has at least 1/n), more than the %d that are built"),
                 c2, n, mom_max_phases), call)
  n <- as.integer(n)
  if (length(unit) == 2L)
    return(mom_two_classic(c2, n))
  r2 <- unit[2L] / 2
  r3 <- unit[3L] / 6
  for (k in n:mom_max_phases) {
    sol <- mom_three(k, r2, r3, tol)
    if (!is.null(sol)) return(sol)
  }
  fail(sprintf(paste0("these three moments need more than %d phases: E[T^3] E[T] / E[T^2]^2 = %.10g ",
                      "is close to its bound 1; give 'pn' for the closest Coxian of pn phases"),
               mom_max_phases, unit[3L] / unit[2L]^2), call)
}

# The Coxian of pn phases closest to the first two or three moments: exact
# where pn phases reach them, else both lower moments and the closest third.
mom_given <- function(unit, pn, tol, call) {
  c2 <- unit[2L] - 1
  if (c2 * pn < 1 - tol)
    fail(sprintf(paste0("a Coxian of %d %s has a squared coefficient of variation of at least 1/%d; ",
                        "these moments have %.4g: use pn >= %.0f"),
                 pn, if (pn == 1L) "phase" else "phases", pn, c2, mom_min_phases(c2, tol)), call)
  nmin <- as.integer(mom_min_phases(c2, tol))
  if (pn == 1L)
    return(list(prob = 1, rate = 1))
  r2 <- unit[2L] / 2
  r3 <- if (length(unit) >= 3L) unit[3L] / 6 else NA_real_
  if (is.na(r3)) {
    # The classic forms at the fewest phases (two for c2 >= 1); with more,
    # the third moment of the gamma distribution of this mean and c2.
    if ((pn == 2L && c2 >= 1 - tol) || pn == nmin)
      return(mom_two_classic(c2, pn))
    r3 <- (1 + c2) * (1 + 2 * c2) / 6
  }
  sol <- mom_three(pn, r2, r3, tol)
  if (!is.null(sol)) return(sol)
  # A Coxian of fewer phases may reach what pn phases reach only with a
  # phase of zero length: then its phases are padded with unreached ones.
  for (k in seq_len(pn - 1L)) {
    sol <- mom_three(k, r2, r3, tol)
    if (!is.null(sol))
      return(mom_pad(sol, pn))
  }
  if (length(unit) == 2L)
    return(mom_pad(mom_two_classic(c2, nmin), pn))
  mom_three(pn, r2, r3, tol, exact = FALSE)
}

# A Coxian with phases appended after its last, which no path reaches.
mom_pad <- function(s, pn) {
  k <- length(s$rate)
  list(prob = c(s$prob, rep(0, pn - k)), rate = c(s$rate, rep(s$rate[k], pn - k)))
}

# The raw moments E[T^k], k = 1..K, of a Coxian by the sums of positive terms
# r_k = sum_j P_j h_k(prefix j), h_k(prefix j) = sum_(i <= j) u_i h_(k-1)(prefix i).
mom_of <- function(prob, rate, K) {
  u <- 1 / rate
  h <- rep(1, length(u))
  out <- numeric(K)
  for (k in seq_len(K)) {
    h <- cumsum(u * h)
    out[k] <- sum(prob * h) * factorial(k)
  }
  out
}

# The moments E[T^k], k = 1..K, of a Coxian and their derivatives by the
# rates and by h, the probabilities of stopping once a phase is reached
# (phases 1..n-1). With M = (-S)^-1, E[T^k] = k! e1 M^k 1, and a
# change dS of the sub-generator changes M by M dS M, so
#   d E[T^k] = k! sum_(l = 0..k-1) a_(l+1) dS b_(k-l),
# a_l = e1 M^l and b_l = M^l 1. In S, -rate[i] sits on the diagonal and
# rate[i] (1 - h[i]) after it.
mom_jacobian <- function(h, rate, K) {
  n <- length(rate)
  go <- rate * (1 - h)
  minus_s <- diag(rate, n)
  if (n > 1L) minus_s[cbind(1:(n - 1L), 2:n)] <- -go[-n]
  A <- B <- matrix(0, n, K)
  a <- c(1, rep(0, n - 1L))
  b <- rep(1, n)
  for (l in seq_len(K)) {
    a <- forwardsolve(t(minus_s), a)
    b <- backsolve(minus_s, b)
    A[, l] <- a
    B[, l] <- b
  }
  m <- B[1L, ] * factorial(seq_len(K))
  d_rate <- matrix(0, K, n)
  d_h <- matrix(0, K, n - 1L)
  for (k in seq_len(K)) {
    for (l in 0:(k - 1L)) {
      al <- A[, l + 1L]
      bl <- B[, k - l]
      next_b <- c(bl[-1L], 0)
      d_rate[k, ] <- d_rate[k, ] + al * (-bl + (1 - h) * next_b)
      if (n > 1L)
        d_h[k, ] <- d_h[k, ] + (al * (-rate) * next_b)[-n]
    }
  }
  f <- factorial(seq_len(K))
  list(m = m, d = cbind(d_rate * f, d_h * f))
}

# The Coxian of n phases whose first 2 n - 1 moments are unit[1..2n-1], from
# the Pade approximant of its Laplace transform: L(s) = N(s) / D(s) with
# D(s) = prod (1 + u_i s) of degree n and N(0) = 1 of degree n - 1 matches
# L(s) = sum (-1)^k r_k s^k up to s^(2n-1), so the coefficients of s^n, ...,
# s^(2n-1) of D(s) L(s) vanish: a linear system for D. The roots of D must
# be real and negative (phase means u_i > 0); with the u_i in increasing
# order (the rates decreasing, the canonical form), N(s) = sum_j P_j
# prod_(i > j) (1 + u_i s) is triangular in the stopping probabilities P_j,
# which must come out in [0, 1]. NULL where this is not a Coxian.
mom_pade <- function(unit, n) {
  if (n == 1L) return(list(prob = 1, rate = 1))
  a <- c(1, (-1)^seq_len(2 * n - 1) * unit[seq_len(2 * n - 1)] / factorial(seq_len(2 * n - 1)))
  # Row k (k = n..2n-1): sum_(i = 1..n) d_i a_(k-i) = -a_k (a_0 at index 1).
  H <- outer(n:(2 * n - 1), seq_len(n), function(k, i) a[k - i + 1])
  d <- tryCatch(solve(H, -a[n:(2 * n - 1) + 1]), error = function(e) NULL)
  if (is.null(d) || !all(is.finite(d)) || d[n] == 0) return(NULL)
  roots <- polyroot(c(1, d))
  if (any(abs(Im(roots)) > 1e-8 * abs(roots)) || any(Re(roots) >= 0)) return(NULL)
  u <- sort(-1 / Re(roots))
  # N(s), coefficients of s^0..s^(n-1).
  N <- vapply(0:(n - 1), function(k) sum(c(1, d)[1:(k + 1)] * a[(k + 1):1]), 0)
  P <- numeric(n)
  rest <- N
  for (j in seq_len(n)) {
    # prod_(i > j) (1 + u_i s), of degree n - j.
    B <- 1
    for (i in seq_len(n)[seq_len(n) > j]) B <- c(B, 0) + c(0, B * u[i])
    P[j] <- rest[n - j + 1] / B[n - j + 1]
    rest[seq_along(B)] <- rest[seq_along(B)] - P[j] * B
  }
  if (!all(is.finite(P)) || any(P < -1e-10)) return(NULL)
  P <- pmax(P, 0)
  out <- list(prob = P / sum(P), rate = 1 / u)
  # The linear system loses digits as n grows: only a close match counts.
  used <- seq_len(2 * n - 1)
  if (max(abs(mom_of(out$prob, out$rate, length(used)) / unit[used] - 1)) > 1e-8) return(NULL)
  out
}

# Starts that do not depend on the moments: equal stopping probabilities
# over rates spread by factors of 2 and of 4 from fast to slow, of mean 1.
mom_spread_starts <- function(pn) {
  lapply(c(2, 4), function(f) {
    prob <- rep(1 / pn, pn)
    rate <- f^-(seq_len(pn) - 1)
    rate <- rate * sum(prob * cumsum(1 / rate))
    list(prob = prob, rate = rate)
  })
}

# The Coxian of pn phases whose moments are closest to unit in the sum of
# squared log ratios, by Levenberg-Marquardt steps over the log rates and h,
# the probabilities of stopping once a phase is reached, with the exact
# Jacobian. h stays in [0, 1]: an h on a bound that the gradient pushes
# outwards is held there for the step, and the step is cut back to the box.
# It runs from each start (Coxians of pn phases) and keeps the best.
mom_optimise <- function(unit, pn, starts, iterations = 200L) {
  K <- length(unit)
  idx_rate <- seq_len(pn)
  idx_h <- pn + seq_len(pn - 1L)
  to_par <- function(s) c(log(s$rate), stop_given_reached(s$prob)[-pn])
  from_par <- function(par) {
    h <- c(par[idx_h], 1)
    list(prob = cumprod(c(1, 1 - h[-pn])) * h, rate = exp(par[idx_rate]))
  }
  lower <- c(rep(-40, pn), rep(0, pn - 1L))
  upper <- c(rep(40, pn), rep(1, pn - 1L))
  target <- log(unit)
  # The residuals log m - log unit and their derivatives by the parameters
  # (by the log rates: d m / d rate times rate, over m).
  fit_parts <- function(par) {
    rate <- exp(par[idx_rate])
    j <- mom_jacobian(c(par[idx_h], 1), rate, K)
    d <- j$d
    d[, idx_rate] <- sweep(d[, idx_rate, drop = FALSE], 2L, rate, `*`)
    r <- log(j$m) - target
    list(r = r, J = d / j$m, value = sum(r^2))
  }
  run <- function(par) {
    cur <- fit_parts(par)
    if (!is.finite(cur$value)) return(list(par = par, value = Inf))
    lambda <- 1e-3
    for (it in seq_len(iterations)) {
      if (cur$value < 1e-30) break
      g <- drop(crossprod(cur$J, cur$r))
      held <- (par <= lower & g > 0) | (par >= upper & g < 0)
      free <- which(!held)
      Jf <- cur$J[, free, drop = FALSE]
      JtJ <- crossprod(Jf)
      scale <- diag(JtJ) + 1e-12 * max(diag(JtJ), 1e-300)
      moved <- FALSE
      while (lambda < 1e12) {
        step <- tryCatch(solve(JtJ + lambda * diag(scale, length(free)), -g[free]),
                         error = function(e) NULL)
        if (!is.null(step) && all(is.finite(step))) {
          new <- par
          new[free] <- new[free] + step
          new <- pmin(pmax(new, lower), upper)
          nxt <- fit_parts(new)
          if (is.finite(nxt$value) && nxt$value < cur$value) {
            small <- cur$value - nxt$value <= 1e-15 * cur$value
            par <- new
            cur <- nxt
            lambda <- max(lambda / 4, 1e-12)
            moved <- !small
            break
          }
        }
        lambda <- lambda * 8
      }
      if (!moved) break
    }
    list(par = par, value = cur$value)
  }
  best <- NULL
  for (s in starts) {
    fit <- run(to_par(s))
    if (is.null(best) || fit$value < best$value) best <- fit
    if (best$value < 1e-28) break
  }
  from_par(best$par)
}
