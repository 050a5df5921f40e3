# mcox.R: raw moments of a Coxian distribution.

# E[T^k] = k! alpha (-S)^(-k) 1 for the phase-type form: alpha starts in
# phase 1, and -S is upper bidiagonal with rate[k] on the diagonal and
# -rate[k] times the probability of going on after phase k above it. The
# vectors v_k = k (-S)^(-1) v_(k-1), v_0 = 1, give E[T^k] as the first
# element of v_k; they are kept scaled to unit maximum, with the scale's
# logarithm beside them, so that neither the factorial nor the powers of the
# rates overflow before the moment itself does.
mcox <- function(order, prob, rate) {
  if (is.list(prob)) list2env(object_parameters(prob, missing(rate), sys.call()), environment())
  if (is.matrix(prob) || is.matrix(rate)) return(rows_values(mcox, order, prob, rate, sys.call()))
  call <- sys.call()
  pn <- check_coxian(prob, rate, call)
  if (!is.numeric(order) && !is.logical(order))
    fail("'order' must be numeric", call)
  k <- as.double(order)
  wanted <- !is.na(k) & k >= 1 & k < Inf & k == trunc(k)
  # E[T^0] = 1 for every distribution.
  zero <- !is.na(k) & k == 0
  bad <- !is.na(k) & !wanted & !zero
  m <- k
  m[zero] <- 1
  if (any(wanted)) {
    top <- max(k[wanted])
    minus_s <- diag(as.double(rate), pn)
    if (pn > 1L)
      minus_s[cbind(1:(pn - 1L), 2:pn)] <- -rate[-pn] * (1 - stop_given_reached(prob)[-pn])
    moments <- numeric(top)
    v <- rep(1, pn)
    log_scale <- 0
    log_before <- 0
    for (j in seq_len(top)) {
      v <- j * backsolve(minus_s, v)
      size <- max(v)
      v <- v / size
      log_scale <- log_scale + log(size)
      log_moment <- log_scale + log(v[1L])
      moments[j] <- exp(log_moment)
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
