# mgfcox.R: the moment generating function of a Coxian distribution.

# E[e^(tT)] = sum_k prob[k] prod_{j <= k} rate[j] / (rate[j] - t) for t below
# the smallest rate among the phases the process can reach (those up to the
# last with a positive stopping probability). The logarithm of each factor,
# -log1p(-t / rate[j]), has the sign of t for every phase, so the logarithms
# of the terms are sums of numbers of one sign, and the terms themselves are
# positive: the sum over k is formed on the log scale by log-sum-exp,
# without cancellation for any t. At and above the smallest reachable rate
# the expectation diverges and is Inf (on the log scale too); at t = -Inf it
# is 0.
mgfcox <- function(t, prob, rate, log = FALSE) {
  call <- sys.call()
  a <- coxian_args(prob, rate, call)
  check_flags(list(log = log), call)
  check_first(t, "t", call)
  if (!is.null(a$rows))
    return(rows_values(mgfcox, t, a, call, log = log))
  prob <- a$prob
  rate <- a$rate
  u <- as.double(t)
  used <- which(prob > 0)
  last <- max(used)
  smallest <- min(rate[seq_len(last)])
  lp <- log(prob[used])
  value <- rep(NA_real_, length(u))
  given <- !is.na(u)
  value[given & u >= smallest] <- Inf
  # T > 0 with probability 1: e^(tT) tends to 0 as t goes to -Inf.
  value[given & u == -Inf] <- -Inf
  inner <- which(given & u < smallest & u > -Inf)
  for (i in inner) {
    f <- cumsum(-log1p(-u[i] / rate[seq_len(last)]))
    terms <- lp + f[used]
    top <- max(terms)
    value[i] <- top + base::log(sum(exp(terms - top)))
  }
  if (!log) {
    value[inner] <- exp(value[inner])
    value[given & u == -Inf] <- 0
  }
  value[is.nan(u)] <- NaN
  attributes(value) <- attributes(t)
  value
}
