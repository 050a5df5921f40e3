# pcox.R: the distribution function of a Coxian distribution.

pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE, method = c("exact", "closed")) {
  a <- coxian_args(prob, rate, sys.call(), defer = TRUE)
  closed <- !missing(method) && evaluation_method(method, sys.call(), a) == "closed"
  if (!is.logical(lower.tail) || !is.logical(log.p) || length(lower.tail) != 1L ||
      length(log.p) != 1L || is.na(lower.tail) || is.na(log.p))
    check_flags(list(lower.tail = lower.tail, log.p = log.p), sys.call(), a)
  if (!is.null(a$rows)) {
    check_first(q, "q", sys.call())
    return(rows_values(pcox, q, a, sys.call(), lower.tail = lower.tail, log.p = log.p,
                       method = if (closed) "closed" else "exact"))
  }
  if (closed) {
    # The closed method: the routine's rate separation and closed form.
    lower <- closed_values(2L, q, a$prob, a$rate, sys.call())
    return(if (lower.tail && !log.p) lower else tail_value(lower, lower.tail, log.p))
  }
  quantity <- if (lower.tail) coxian_quantity$lower else coxian_quantity$upper
  exact_values(quantity, q, a, log.p, "q", sys.call())
}
