# pcox.R: the distribution function of a Coxian distribution.

pcox <- function(q, prob, rate, lower.tail = TRUE, log.p = FALSE, method = c("exact", "closed")) {
  call <- sys.call()
  if (!missing(method) && evaluation_method(method, call) == "closed")
    return(pcox_closed(q, prob, rate, lower.tail, log.p, call))
  if (!is.logical(lower.tail) || length(lower.tail) != 1L || is.na(lower.tail))
    check_flags(list(lower.tail = lower.tail), call)
  quantity <- if (lower.tail) coxian_quantity$lower else coxian_quantity$upper
  exact_values(quantity, q, prob, rate, log.p, "log.p", "q", call)
}

# The closed method; the common case runs inline, as in dcox_closed (see
# there); keep the two in step.
pcox_closed <- function(q, prob, rate, lower.tail, log.p, call) {
  if (!is.logical(lower.tail) || !is.logical(log.p) || length(lower.tail) != 1L ||
      length(log.p) != 1L || is.na(lower.tail) || is.na(log.p))
    check_flags(list(lower.tail = lower.tail, log.p = log.p), call)
  pn <- length(rate)
  if (pn == state$pn && length(prob) == pn && is.numeric(prob) && is.numeric(rate) &&
      !is.na(same <- all(prob == state$prob, rate == state$rate)) && same)
    tail <- state$tail
  else
    tail <- coxian_tail(prob, rate, 2L, call)
  n <- length(q)
  if (n && n <= capture_above && is.double(q) && !is.na(low <- min(q)) && low >= 0 && max(q) < Inf) {
    F <- .Call(sorvane_sorvane, c(2, n, pn, 1, 0, 0, q, tail))
    if (is.na(low <- min(F)) || low < 0 || max(F) > 1)
      F <- clamp(2L, F, call)
    if (!is.null(a <- attributes(q)))
      attributes(F) <- a
  } else {
    F <- coxian_values(2L, q, tail, call)
  }
  if (lower.tail && !log.p) F else tail_value(F, lower.tail, log.p)
}
