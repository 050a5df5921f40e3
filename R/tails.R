# tails.R: the lower.tail and log.p switches, written once.

# The probability on the scale asked for, from the lower-tail probability
# lower (the closed method's). The upper tail is 1 - lower formed in double
# precision.
tail_value <- function(lower, lower.tail, log.p) {
  if (lower.tail) {
    if (log.p) log(lower) else lower
  } else {
    if (log.p) log1p(-lower) else 0.5 - lower + 0.5
  }
}

# The ends of the support for p on the scale asked for: the probabilities
# that make the quantile 0 and Inf.
tail_ends <- function(lower.tail, log.p) {
  zero <- if (log.p) -Inf else 0
  one <- if (log.p) 0 else 1
  if (lower.tail) c(zero, one) else c(one, zero)
}
