# exact.R: the R side of the exact engine.

# The quantities the engine computes, as it numbers them.
coxian_quantity <- list(density = 1L, lower = 2L, upper = 3L, hazard = 4L, cumhaz = 5L)

# The method argument of dcox, pcox and qcox, matched as match.arg does.
evaluation_method <- function(method, call) {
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
exact_values <- function(quantity, x, prob, rate, give_log, flag, what, call) {
  if (!is.logical(give_log) || length(give_log) != 1L || is.na(give_log))
    check_flags(structure(list(give_log), names = flag), call)
  check_coxian(prob, rate, call)
  if (!is.double(x)) {
    if (!is.numeric(x) && !is.logical(x))
      fail(sprintf("'%s' must be numeric", what), call)
    a <- attributes(x)
    x <- as.double(x)
    attributes(x) <- a
  }
  v <- .Call(sorvane_exact, x, as.double(prob), as.double(rate), quantity, give_log)
  if (is.null(v))
    signal_interrupt()
  if (!is.null(a <- attributes(x)))
    attributes(v) <- a
  v
}

# The user interrupted a native evaluation, which stopped cleanly: raise the
# interrupt again in R, as R itself does (signal the condition, so that
# tryCatch(interrupt = ) sees it, then return to the top level).
signal_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}
