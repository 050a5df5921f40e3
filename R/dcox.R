# dcox.R: the density of a Coxian distribution.

# The checks, here as in every function of the family: the parameters
# (coxian_args), the method, the flags, the first argument.
dcox <- function(x, prob, rate, log = FALSE, method = c("exact", "closed")) {
  a <- coxian_args(prob, rate, sys.call(), defer = TRUE)
  closed <- !missing(method) && evaluation_method(method, sys.call(), a) == "closed"
  if (!is.logical(log) || length(log) != 1L || is.na(log))
    check_flags(list(log = log), sys.call(), a)
  if (!is.null(a$rows)) {
    check_first(x, "x", sys.call())
    return(rows_values(dcox, x, a, sys.call(), log = log, method = if (closed) "closed" else "exact"))
  }
  if (closed) {
    # The closed method: the routine's rate separation and closed form.
    d <- closed_values(1L, x, a$prob, a$rate, sys.call())
    return(if (log) base::log(d) else d)
  }
  exact_values(coxian_quantity$density, x, a, log, "x", sys.call())
}
