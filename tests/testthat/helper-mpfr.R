# A high-precision reference for Coxians, by uniformization in Rmpfr.
#
# The pure chain runs through phases 1..pn without stopping into an absorbing
# state pn + 1. With Lam at least the largest rate, P = I + Q / Lam is a
# stochastic matrix with non-negative entries (1 - rate[j] / Lam on the
# diagonal, rate[j] / Lam above it), and the state probabilities at x are
#   u(x) = sum_K dpois(K, Lam x) e1^T P^K,
# a sum of positive terms: no digits are lost to cancellation in either tail.
# From u, with prob[k] the probability of ending right after phase k:
#   density  f = sum_k prob[k] rate[k] u_k,
#   upper    S = sum_j u_j sum_{k >= j} prob[k],
#   lower    F = sum_k prob[k] sum_{j > k} u_j    (formed directly, not 1 - S).
# The rows e1^T P^K do not depend on x and are computed once per Coxian.
#
# The series is cut at K = Kmax once the rest is provably negligible: the
# entries of e1^T P^K are at most 1 and the Poisson terms beyond Kmax >= 2 Lam x
# shrink at least by half each, so what is left of any u_j is at most
# 2 dpois(Kmax + 1, Lam x). That bound must be below 2^-120 of each of
# f / max(rate), S and F (the truncated sums, which are lower bounds).

mpfr_bits <- 320

# Rows K = 0..Kmax of e1^T P^K, as a (Kmax + 1) x (pn + 1) matrix, built a
# phase at a time: a_1(K) = stay_1^K and, for the later states,
#   a_j(K) = move_{j-1} stay_j^(K-1) sum_{m < K} a_{j-1}(m) stay_j^-m,
# a cumulative sum of positive terms (Lam above the largest rate keeps every
# stay_j > 0; the absorbing state has stay 1).
uniformized_rows <- function(stay, move, Kmax, bits) {
  pn <- length(move)
  K <- 0:Kmax
  A <- vector("list", pn + 1L)
  A[[1]] <- stay[1]^K
  for (j in 2:(pn + 1L)) {
    s <- if (j <= pn) stay[j] else Rmpfr::mpfr(1, bits)
    carried <- cumsum(A[[j - 1L]] * s^(-K))
    A[[j]] <- c(Rmpfr::mpfr(0, bits), move[j - 1L] * s^(K[-1] - 1) * carried[-(Kmax + 1L)])
  }
  do.call(Rmpfr::cbind, A)
}

coxian_mpfr <- function(x, prob, rate, bits = mpfr_bits) {
  stopifnot(length(prob) == length(rate), length(x) > 0, all(x >= 0), all(is.finite(x)))
  pn <- length(rate)
  p <- Rmpfr::mpfr(prob, bits)
  r <- Rmpfr::mpfr(rate, bits)
  lam <- Rmpfr::mpfr(max(rate), bits) * 5 / 4
  stay <- 1 - r / lam
  move <- r / lam
  # reach[j] = sum_{k >= j} prob[k] (from the end); below[j] = sum_{k < j} prob[k].
  reach <- rev(cumsum(rev(p)))
  below <- c(Rmpfr::mpfr(0, bits), cumsum(p))
  small <- Rmpfr::mpfr(2, bits)^-120
  first_terms <- function(at) pn + 20 + ceiling(3 * Rmpfr::asNumeric(lam) * at)
  rows <- uniformized_rows(stay, move, first_terms(max(x)), bits)
  one <- function(at) {
    if (at == 0) {
      u <- Rmpfr::mpfr(c(1, rep(0, pn)), bits)
      return(parts(u))
    }
    lx <- lam * Rmpfr::mpfr(at, bits)
    Kmax <- first_terms(at)
    repeat {
      if (nrow(rows) < Kmax + 1L)
        rows <<- uniformized_rows(stay, move, Kmax, bits)
      K <- 0:Kmax
      w <- exp(-lx + K * log(lx) - lgamma(Rmpfr::mpfr(K + 1, bits)))
      u <- (w %*% rows[K + 1L, , drop = FALSE])[1, ]
      v <- parts(u)
      rest <- 2 * exp(-lx + (Kmax + 1) * log(lx) - lgamma(Rmpfr::mpfr(Kmax + 2, bits)))
      need <- c(v$f / lam, v$S, v$F)
      if (all(rest <= need[need > 0] * small))
        return(v)
      Kmax <- 2 * Kmax
    }
  }
  parts <- function(u)
    list(f = sum(p * r * u[1:pn]), S = sum(u[1:pn] * reach), F = sum(u * below))
  vals <- lapply(x, one)
  list(f = do.call(c, lapply(vals, `[[`, "f")),
       S = do.call(c, lapply(vals, `[[`, "S")),
       F = do.call(c, lapply(vals, `[[`, "F")))
}

# Mixtures of Erlang distributions with one common rate (every Coxian whose
# rates are all equal), in closed form: with y = rate x, the k-phase path has
#   f_k = rate e^-y y^(k-1) / (k-1)!,   S_k = e^-y sum_{j < k} y^j / j!,
# and F_k = 1 - S_k where S_k <= 1/2, else the series e^-y sum_{j >= k} y^j / j!
# (positive terms, summed until the rest is below 2^-(bits + 10) of the sum;
# past j = y they fall at least geometrically). Cheap at any x, so it serves
# where uniformization would need too many terms (x up to 1e7).
erlang_mix_mpfr <- function(x, prob, rate, bits = mpfr_bits) {
  stopifnot(length(rate) == 1L, all(x >= 0), all(is.finite(x)))
  pn <- length(prob)
  p <- Rmpfr::mpfr(prob, bits)
  r <- Rmpfr::mpfr(rate, bits)
  one <- function(at) {
    y <- r * Rmpfr::mpfr(at, bits)
    if (at == 0)
      return(list(f = p[1] * r, S = sum(p), F = Rmpfr::mpfr(0, bits)))
    j <- 0:(pn - 1)
    terms <- exp(-y + j * log(y) - lgamma(Rmpfr::mpfr(j + 1, bits)))   # e^-y y^j / j!
    S_k <- cumsum(terms)
    f_k <- r * terms
    F_k <- 1 - S_k
    for (k in which(S_k > 0.5)) {
      # the series from j = k (0-based: terms of y^j / j! for j >= k)
      t <- terms[k] * y / k
      total <- t
      jj <- k
      repeat {
        jj <- jj + 1
        t <- t * y / jj
        total <- total + t
        if (jj > at * rate && t < total * Rmpfr::mpfr(2, bits)^-(bits + 10)) break
      }
      F_k[k] <- total
    }
    list(f = sum(p * f_k), S = sum(p * S_k), F = sum(p * F_k))
  }
  vals <- lapply(x, one)
  list(f = do.call(c, lapply(vals, `[[`, "f")),
       S = do.call(c, lapply(vals, `[[`, "S")),
       F = do.call(c, lapply(vals, `[[`, "F")))
}

# The reference in double: every quantity of the interface formed in mpfr
# and rounded once, so that logs of values beyond double's range are right.
# Columns: d, p (lower), s (upper), log_d, log_p, log_s, h, log_h, H, log_H.
#
# Near x = 0, S is 1 - F to more digits than F has, and prob as typed sums
# to 1 only within rounding (0.1 + 0.3 + 0.6 misses it by 3e-17): so there
# -log S and log S are formed from F, as -log1p(-F) and log1p(-F).
reference <- function(x, prob, rate) {
  v <- if (length(unique(rate)) == 1L) erlang_mix_mpfr(x, prob, rate[1]) else coxian_mpfr(x, prob, rate)
  near_zero <- v$F <= 0.5
  log_s <- log(v$S)
  log_s[near_zero] <- log1p(-v$F[near_zero])
  h <- v$f / v$S
  H <- -log_s
  all <- list(d = v$f, p = v$F, s = v$S, log_d = log(v$f), log_p = log(v$F), log_s = log_s,
              h = h, log_h = log(h), H = H, log_H = log(H))
  matrix(vapply(all, Rmpfr::asNumeric, numeric(length(x))), nrow = length(x),
         dimnames = list(NULL, names(all)))
}

# Comparisons element by element. expect_equal()'s tolerance is relative to
# the mean size of the whole vector, and absolute once that size is below the
# tolerance, so 2e-300 would pass for 1e-300; these hold each element to its
# own size instead.
#   expect_rel: |object - expected| <= tolerance * max(|expected|, 1e-300):
#               relative down to 1e-300, the smallest size for which relative
#               accuracy is asked (below it double has no fixed digits left);
#   expect_log: |object - expected| <= tolerance * max(1, |expected|), the
#               accuracy asked of values on the log scale.
# Where the reference is +-Inf or NA (the log of 0, say) the object must be
# exactly that. tolerance may be a vector.
expect_close <- function(object, expected, tolerance, log = FALSE, info = NULL,
                         label = deparse1(substitute(object))) {
  object <- as.vector(unname(object))
  expected <- as.vector(unname(expected))
  stopifnot(length(object) == length(expected))
  tolerance <- rep_len(tolerance, length(expected))
  special <- is.na(expected) | !is.finite(expected)
  scale <- if (log) pmax(1, abs(expected)) else pmax(abs(expected), 1e-300)
  err <- ifelse(special, ifelse(identical_each(object, expected), 0, Inf),
                abs(object - expected) / (tolerance * scale))
  err[is.na(err)] <- Inf
  worst <- which.max(err)
  testthat::expect(
    length(err) == 0 || err[worst] <= 1,
    sprintf("%s[%d] = %.17g, reference %.17g: %s error %.3g > %.3g%s",
            label, worst, object[worst], expected[worst],
            if (log) "scaled" else "relative",
            if (special[worst]) Inf else abs(object[worst] - expected[worst]) / scale[worst],
            tolerance[worst], if (is.null(info)) "" else paste0(" (", info, ")")))
  invisible(object)
}

identical_each <- function(a, b)
  vapply(seq_along(b), function(i) identical(a[i], b[i]), logical(1))

expect_rel <- function(object, expected, tolerance, info = NULL)
  expect_close(object, expected, tolerance, log = FALSE, info = info,
               label = deparse1(substitute(object)))

expect_log <- function(object, expected, tolerance, info = NULL)
  expect_close(object, expected, tolerance, log = TRUE, info = info,
               label = deparse1(substitute(object)))
