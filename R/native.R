# native.R: the R side of the native routine: calling it, turning the
# library's console messages into R errors, and refusing parameter sets whose
# evaluation double precision cannot carry.

# The library reports an error by printing "Error: <text>\n" on the console
# and throwing; R then raises "c++ exception (unknown reason)". This runs the
# routine with the console diverted, so that the text is printed by nobody
# and becomes the message of an ordinary R error raised in the user's call.
native_call <- function(P, call = NULL) {
  out <- textConnection(NULL, "w", local = TRUE)
  depth <- sink.number()
  sink(out)
  on.exit({
    if (sink.number() > depth) sink()
    close(out)
  })
  tryCatch(.Call(sorvane_sorvane, P), error = function(e) {
    if (sink.number() > depth) sink()
    stop(simpleError(library_message(textConnectionValue(out), conditionMessage(e)), call))
  })
}

# The library's own text without its "Error: " prefix; R's message when the
# library printed nothing (an error of R itself).
library_message <- function(printed, fallback) {
  printed <- printed[nzchar(printed)]
  if (!length(printed))
    return(fallback)
  paste(sub("^Error: ", "", printed), collapse = "\n")
}

# Digits that double precision is taken to carry: the library clears its
# latch, and so evaluates, only for a precision bound of at most this. Twin
# of double_precision_digits in src/evaluator/driver.cpp.
double_digits <- 17
# The library refuses, in any state, a bound above this many decimal digits:
# 20 base-256 digits. Twin of suggested_precision * digits_per_byte in
# src/evaluator/driver.cpp.
limit_digits <- 20 * log10(256)

# Module state of the R layer: whether the library's latch has been cleared,
# and the last parameter set that passed the precision check, with the part
# of the parameter vector built from it.
state <- new.env(parent = emptyenv())
state$latch_cleared <- FALSE
state$pn <- -1L  # no parameter set yet

# Checks that the routine may evaluate this Coxian in double precision and
# fails, with the library's message for order ord, when it may not.
#
# The library evaluates a bound of up to 48.16 digits whenever one earlier call
# in the session has cleared its latch, and the digits that cancellation eats
# there are not a few: above 17 digits the distribution function is off by
# 0.1 to beyond 1e19. So the decision is taken here and never depends on what ran
# before. The mixture weights are linear in prob, so prob scaled by
# c = 256^20 / 10^17 raises the bound by exactly log10(c) = 48.16 - 17 digits:
# a call with the scaled prob and no x values passes the library's fixed limit
# exactly when the bound of the real call is at most 17. A latch that is
# still set would refuse that call for the wrong reason, so it is cleared
# first, once, with a call that has no phases (bound 3).
check_precision <- function(part, pn, ord, call) {
  if (!state$latch_cleared) {
    native_call(routine_params(2, numeric(0), numeric(0)), call)
    state$latch_cleared <- TRUE
  }
  scaled <- part
  scaled[seq_len(pn)] <- scaled[seq_len(pn)] * 10^(limit_digits - double_digits)
  ok <- tryCatch({
    native_call(routine_params(2, numeric(0), scaled))
    TRUE
  }, error = function(e) FALSE)
  if (ok)
    return(invisible())
  # Refused. A bound above the fixed limit fails the unscaled call too, with
  # the library's message for it; a bound between 17 and the limit is the one
  # the library refuses while its latch is set, and gets that message.
  native_call(routine_params(2, numeric(0), part), call)
  stop(simpleError(sprintf("Precision is too small for %s.", c("dcox", "pcox")[ord]), call))
}
