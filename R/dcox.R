# dcox.R: the density of a Coxian distribution.

# The checks, here as in every function of the family: the parameters
# (coxian_args), the method, the flags, the first argument.
dcox <- function(x, prob, rate, log = FALSE, method = c("exact", "closed")) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call, defer = TRUE)
  closed <- !missing(method) && evaluation_method(method, call) == "closed"
  if (!is_flag(log))
    check_flags(list(log = log), call, a)
  if (isTRUE(a$rows)) {
    check_first(x, "x", call)
    return(rows_values(dcox, x, a, call, log = log, method = if (closed) "closed" else "exact"))
  }
  if (closed) {
    # The closed method: the routine's rate separation and closed form.
    d <- closed_values(1L, x, a$prob, a$rate, call)
    return(if (log) base::log(d) else d)
  }
  exact_values(coxian_quantity$density, x, a, log, "x", call)
}
