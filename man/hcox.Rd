\name{hcox}
\alias{hcox}
\alias{Hcox}
\title{Hazard and Cumulative Hazard of the Coxian Distribution}
\description{
  The hazard function \eqn{h(x) = f(x) / S(x)} and the cumulative hazard
  \eqn{H(x) = -\log S(x)} of the Coxian distribution with stopping
  probabilities \code{prob} and rates \code{rate} (see \code{\link{Coxian}}).
}
\usage{
hcox(x, prob, rate, log = FALSE)
Hcox(q, prob, rate, log = FALSE)
}
\arguments{
  \item{x, q}{vector of quantiles.}
  \item{prob}{vector of the probabilities that the process ends right after
    each phase: in [0, 1] and summing to 1 (within \code{1.5e-8}).}
  \item{rate}{vector of the phases' rates, positive and finite, of the same
    length as \code{prob}.}
  \item{log}{logical; if \code{TRUE}, the logarithm of the hazard or of the
    cumulative hazard is returned.}
}
\details{
  Both come from the exact evaluation of \code{\link{dcox}} and
  \code{\link{pcox}}. The hazard is the ratio of the density and the upper
  tail formed on a common scale, so it stays exact where both underflow:
  far in the upper tail it tends to the smallest rate among the phases the
  process can reach, and that is its value at \code{Inf}. At 0 it is
  \code{prob[1] * rate[1]}. The cumulative hazard is \eqn{-\log(1 - F)}
  from the lower tail \eqn{F} where \eqn{F} is small, so it keeps its
  relative accuracy near 0 (\code{Hcox(1e-20, 1, 1)} is \code{1e-20}), and
  the logarithm of the upper tail beyond. Arguments are checked as in
  \code{\link{dcox}}; outside the support (\code{x < 0}) both are 0.
}
\value{
  A numeric vector with the length and the attributes of \code{x} (or
  \code{q}).
}
\seealso{
  \code{\link{Coxian}} for the density, distribution and quantile functions.
}
\examples{
prob <- c(0.1, 0.3, 0.6)
rate <- c(4, 2, 1.5)
hcox(c(0.5, 1, 2, 10, 100), prob, rate)  # tends to min(rate) = 1.5
all.equal(hcox(1, prob, rate), dcox(1, prob, rate) / pcox(1, prob, rate, lower.tail = FALSE))
Hcox(c(1e-20, 1, 10), prob, rate)
## The hazard of an Erlang distribution rises to its rate.
hcox(c(1, 10, 1000), c(0, 0, 1), c(2, 2, 2))
}
\keyword{distribution}
