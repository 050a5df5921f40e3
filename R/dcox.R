# dcox.R: the density of a Coxian distribution.

dcox <- function(x, prob, rate, log = FALSE, method = c("exact", "closed")) {
  if (is.list(prob)) list2env(object_parameters(prob, missing(rate), sys.call()), environment())
  if (is.matrix(prob) || is.matrix(rate)) return(rows_values(dcox, x, prob, rate, sys.call(), log = log, method = method))
  if (!missing(method) && evaluation_method(method, sys.call()) == "closed") {
    # The closed method: the routine's rate separation and closed form.
    if (!is.logical(log) || length(log) != 1L || is.na(log))
      check_flags(list(log = log), sys.call())
    d <- closed_values(1L, x, prob, rate, sys.call())
    return(if (log) base::log(d) else d)
  }
  exact_values(coxian_quantity$density, x, prob, rate, log, "log", "x", sys.call())
}
