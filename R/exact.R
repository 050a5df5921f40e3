# exact.R: the R side of the exact engine.

# The quantities the engine computes, as it numbers them.
coxian_quantity <- list(density = 1L, lower = 2L, upper = 3L, hazard = 4L, cumhaz = 5L)

# The method argument of dcox, pcox and qcox, matched as match.arg does.
evaluation_method <- function(method, call) {
  # A method spelt out in full, as most calls give it, without pmatch.
  if (is.character(method) && length(method) == 1L && !is.na(method) &&
      (method == "exact" || method == "closed"))
    return(if (method == "exact") "exact" else "closed")
  if (!is.character(method) || !length(method) || anyNA(method))
    fail("'method' must be \"exact\" or \"closed\"", call)
  if (identical(method, c("exact", "closed")))
    return("exact")
  if (length(method) != 1L || !nzchar(method) ||
      is.na(i <- pmatch(method, c("exact", "closed"))))
    fail("'method' must be \"exact\" or \"closed\"", call)
  c("exact", "closed")[i]
}

# The quantity at the points x for a Coxian, on the log scale when give_log
# is TRUE, with the attributes of x. flag and what name the log flag and
# the first argument in messages. The engine takes every point, NA, NaN,
# negative and infinite ones included.
#
# Where prob, rate and x are plain double vectors, the engine's entry checks
# prob and rate as check_coxian does, in one pass and without R's vectors
# in between, and hands back 0L where they fail; check_coxian then names
# the fault. Anything else is checked here first, so every message and its
# order stay those of check_coxian.
exact_values <- function(quantity, x, prob, rate, give_log, flag, what, call) {
  if (!is.logical(give_log) || length(give_log) != 1L || is.na(give_log))
    check_flags(structure(list(give_log), names = flag), call)
  tolerance <- prob_sum_tolerance
  if (!is.double(x) || !is.double(prob) || !is.double(rate) || is.object(prob) || is.object(rate)) {
    check_coxian(prob, rate, call)
    prob <- as.double(prob)
    rate <- as.double(rate)
    tolerance <- NA_real_
    if (!is.double(x)) {
      if (!is.numeric(x) && !is.logical(x))
        fail(sprintf("'%s' must be numeric", what), call)
      a <- attributes(x)
      x <- as.double(x)
      attributes(x) <- a
    }
  }
  v <- .Call(sorvane_exact, x, prob, rate, quantity, give_log, tolerance)
  if (is.integer(v)) {
    check_coxian(prob, rate, call)
    # R's own check passed: the sums differ in their last bit at the
    # tolerance's edge, and R's decides.
    v <- .Call(sorvane_exact, x, prob, rate, quantity, give_log, NA_real_)
  }
  if (is.null(v))
    signal_interrupt()
  degraded <- attr(v, "degraded")
  if (!is.null(a <- attributes(x)) || !is.null(degraded))
    attributes(v) <- a
  if (!is.null(degraded))
    warn_degraded(degraded, length(v), call)
  v
}

# Where no method of the engine met its error bound (about 1e-13 relative)
# at some points, their values are the best it found: said, never silent.
warn_degraded <- function(degraded, n, call) {
  warning(simpleWarning(sprintf(
    "%s of %s points may be less accurate than 1e-13 relative: no method of the exact engine met its bound there",
    format(degraded, scientific = FALSE), format(n, scientific = FALSE)), call))
}

# The user interrupted a native evaluation, which stopped cleanly: raise the
# interrupt again in R, as R itself does (signal the condition, so that
# tryCatch(interrupt = ) sees it, then return to the top level).
signal_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}
