# exact.R: the R side of the exact engine.

# The quantities the engine computes, as it numbers them.
coxian_quantity <- list(density = 1L, lower = 2L, upper = 3L, hazard = 4L, cumhaz = 5L)

# The method argument of dcox, pcox and qcox, matched as match.arg does;
# args as for check_flags.
evaluation_method <- function(method, call, args = NULL) {
  # A method spelt out in full, as most calls give it, without pmatch.
  if (is.character(method) && length(method) == 1L && !is.na(method) &&
      (method == "exact" || method == "closed"))
    return(if (method == "exact") "exact" else "closed")
  check_deferred(args, call)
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
# is TRUE (a flag the caller has checked), with the attributes of x. args
# is coxian_args' list for one distribution; what names the first argument
# in messages. The engine takes every point, NA, NaN, negative and infinite
# ones included.
#
# Where coxian_args deferred the check of plain double vectors, the
# engine's entry checks prob and rate by the rule of coxian_faults, in one
# pass and without R's vectors in between, and hands back 0L where they
# fail; check_coxian then names the fault. A first argument that is not a
# double vector is checked here, after the parameters, so every message and
# its order stay those of the other paths.
exact_values <- function(quantity, x, args, give_log, what, call) {
  prob <- args$prob
  rate <- args$rate
  deferred <- !is.null(args$deferred)
  if (!is.double(x)) {
    if (deferred)
      check_coxian(prob, rate, call)
    deferred <- FALSE
    check_first(x, what, call)
    a <- attributes(x)
    x <- as.double(x)
    attributes(x) <- a
  }
  tolerance <- if (deferred) prob_sum_tolerance else NA_real_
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
