# pcox.R: the distribution function of a Coxian distribution.

pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE, method = c("exact", "closed")) {
  if (is.list(prob)) list2env(object_parameters(prob, missing(rate), sys.call()), environment())
  if (is.matrix(prob) || is.matrix(rate)) return(rows_values(pcox, q, prob, rate, sys.call(), lower.tail = lower.tail, log.p = log.p, method = method))
  call <- sys.call()
  if (!missing(method) && evaluation_method(method, call) == "closed") {
    # The closed method: the routine's rate separation and closed form.
    if (!is.logical(lower.tail) || !is.logical(log.p) || length(lower.tail) != 1L ||
        length(log.p) != 1L || is.na(lower.tail) || is.na(log.p))
      check_flags(list(lower.tail = lower.tail, log.p = log.p), call)
    lower <- closed_values(2L, q, prob, rate, call)
    return(if (lower.tail && !log.p) lower else tail_value(lower, lower.tail, log.p))
  }
  if (!is.logical(lower.tail) || length(lower.tail) != 1L || is.na(lower.tail))
    check_flags(list(lower.tail = lower.tail), call)
  quantity <- if (lower.tail) coxian_quantity$lower else coxian_quantity$upper
  exact_values(quantity, q, prob, rate, log.p, "log.p", "q", call)
}
