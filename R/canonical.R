# canonical.R: the canonical form of a Coxian, with its rates in decreasing
# order.
#
# An exponential phase of rate a followed by one of rate b > a can trade
# places: Exp(a) is the mixture of Exp(b) (with probability a/b) and of
# Exp(a) + Exp(b), as the Laplace transforms show,
#   a/(a+s) = (a/b) b/(b+s) + (1 - a/b) ab/((a+s)(b+s)).
# So phases k and k+1 with rate[k] < rate[k+1] give the same distribution
# with their rates swapped, prob[k] multiplied by q = rate[k]/rate[k+1] and
# the rest (1 - q) prob[k] added to prob[k+1]. The swap needs q < 1, so a
# slower phase can always be moved behind a faster one but not in front of
# it: sorting the rates into decreasing order reaches every Coxian, and the
# result is the phase-reversed form of the chain that is entered in any
# phase, with rates increasing along it, and always leaves from its last.
canonical_coxian <- function(prob, rate) {
  pn <- length(rate)
  prob <- as.double(prob)
  rate <- as.double(rate)
  if (pn < 2L)
    return(list(prob = prob, rate = rate))
  repeat {
    swapped <- FALSE
    for (k in seq_len(pn - 1L)) {
      if (rate[k] < rate[k + 1L]) {
        q <- rate[k] / rate[k + 1L]
        moved <- (1 - q) * prob[k]
        prob[k] <- q * prob[k]
        prob[k + 1L] <- prob[k + 1L] + moved
        rate[k + 0:1] <- rate[k + 1:0]
        swapped <- TRUE
      }
    }
    if (!swapped)
      break
  }
  list(prob = prob, rate = rate)
}
