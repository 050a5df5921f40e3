\name{mcox}
\alias{mcox}
\title{Moments of the Coxian Distribution}
\description{
  Raw moments \eqn{E[T^k]} of the Coxian distribution with stopping
  probabilities \code{prob} and rates \code{rate}.
}
\usage{
mcox(order, prob, rate)
}
\arguments{
  \item{order}{vector of the moments' orders, non-negative integers.}
  \item{prob, rate}{the distribution, as in \code{\link{dcox}}.}
}
\details{
  The closed form of phase-type moments: \eqn{E[T^k] = k!\, \alpha (-S)^{-k}
  1}{E[T^k] = k! alpha (-S)^(-k) 1}, where the process starts in phase 1
  (\eqn{\alpha}{alpha}) and the sub-generator \eqn{S} has \code{-rate[k]} on
  its diagonal and \code{rate[k]} times the probability of going on after
  phase \eqn{k} above it. The moments are exact for the given rates: unlike
  \code{\link{dcox}}, no separation of the rates is involved and no
  parameter set is refused. They overflow to \code{Inf} only where the
  moment itself exceeds the largest double.

  Order 0 gives 1. Orders that are not non-negative integers give
  \code{NaN} with a warning; \code{NA} stays \code{NA}.
}
\value{
  A vector of the moments, with the attributes of \code{order}.
}
\seealso{\code{\link{dcox}}}
\examples{
prob <- c(0.2, 0.3, 0.5)
rate <- c(1, 2, 3)
mcox(1:3, prob, rate)
## mean and variance
m <- mcox(1:2, prob, rate)
c(mean = m[1], variance = m[2] - m[1]^2)
## the mean against the density
integrate(function(x) x * dcox(x, prob, rate), 0, Inf)
}
\keyword{distribution}
