# pcox.R: the distribution function of a Coxian distribution.

pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE, method = c("exact", "closed")) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call, defer = TRUE)
  closed <- !missing(method) && evaluation_method(method, call) == "closed"
  if (!is_flag(lower.tail) || !is_flag(log.p))
    check_flags(list(lower.tail = lower.tail, log.p = log.p), call, a)
  if (isTRUE(a$rows)) {
    check_first(q, "q", call)
    return(rows_values(pcox, q, a, call, lower.tail = lower.tail, log.p = log.p,
                       method = if (closed) "closed" else "exact"))
  }
  if (closed) {
    # The closed method: the routine's rate separation and closed form.
    lower <- closed_values(2L, q, a$prob, a$rate, call)
    return(if (lower.tail && !log.p) lower else tail_value(lower, lower.tail, log.p))
  }
  quantity <- if (lower.tail) coxian_quantity$lower else coxian_quantity$upper
  exact_values(quantity, q, a, log.p, "q", call)
}
