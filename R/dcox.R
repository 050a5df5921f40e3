# dcox.R: the density of a Coxian distribution.

dcox <- function(x, prob, rate, log = FALSE) {
  if (!missing(log) && (!is.logical(log) || length(log) != 1L || is.na(log)))
    check_flags(list(log = log), sys.call())
  d <- dp_values(1L, x, prob, rate, sys.call())
  if (log) base::log(d) else d
}
