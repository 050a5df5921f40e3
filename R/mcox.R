# mcox.R: raw moments of a Coxian distribution.

# E[T^k] = k! alpha (-S)^(-k) 1 for the phase-type form: alpha starts in
# phase 1, and -S is upper bidiagonal with rate[k] on the diagonal and
# -rate[k] times the probability of going on after phase k above it. The
# vectors v_k = k (-S)^(-1) v_(k-1), v_0 = 1, give E[T^k] as the first
# element of v_k; they are kept scaled by powers of 2 to a maximum in
# [1, 2), with the scale's binary exponent beside them, so that neither the
# factorial nor the powers of the rates overflow before the moment itself
# does, and the scaling rounds nothing. (-S)^(-1) v is solved from
# the last phase up, w_j = v_j / rate_j + go_j w_(j+1), a sum of
# non-negative terms, with the rates divided by a power of 2 near the
# smallest of them, so that 1 / rate neither overflows (rates near 1e-308)
# nor a sum of such terms does.
mcox <- function(order, prob, rate) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call)
  check_first(order, "order", call)
  if (!is.null(a$rows))
    return(rows_values(mcox, order, a, call))
  prob <- a$prob
  rate <- a$rate
  pn <- length(rate)
  k <- as.double(order)
  wanted <- !is.na(k) & k >= 1 & k < Inf & k == trunc(k)
  # E[T^0] = 1 for every distribution.
  zero <- !is.na(k) & k == 0
  bad <- !is.na(k) & !wanted & !zero
  m <- k
  m[zero] <- 1
  if (any(wanted)) {
    top <- max(k[wanted])
    unit <- 2^floor(log2(min(rate)))
    # unit / rate, 0 only for rates some 2^1074 above the smallest
    inverse <- unit / as.double(rate)
    go <- if (pn > 1L) 1 - stop_given_reached(prob)[-pn] else numeric()
    solve_up <- function(v) {
      w <- v * inverse
      for (j in rev(seq_len(pn - 1L)))
        w[j] <- w[j] + go[j] * w[j + 1L]
      w
    }
    moments <- numeric(top)
    v <- rep(1, pn)
    # v times 2^exponent is the vector of the moment, scaled by powers of 2,
    # exactly, so that the moment rounds only in its own arithmetic.
    exponent <- 0
    log_before <- 0
    for (j in seq_len(top)) {
      v <- j * solve_up(v)
      e <- floor(log2(max(v)))
      half <- e %/% 2
      v <- v * 2^-half * 2^(half - e)
      exponent <- exponent + e - log2(unit)
      log_moment <- log(v[1L]) + exponent * log(2)
      half <- exponent %/% 2
      moments[j] <- v[1L] * 2^half * 2^(exponent - half)
      # Moments are log-convex in the order: once they overflow while
      # growing, every higher one does too.
      if (moments[j] == Inf && log_moment > log_before) {
        moments[j:top] <- Inf
        break
      }
      log_before <- log_moment
    }
    m[wanted] <- moments[k[wanted]]
  }
  if (any(bad)) {
    m[bad] <- NaN
    warning(simpleWarning("NaNs produced", call))
  }
  attributes(m) <- attributes(order)
  m
}
