\name{mgfcox}
\alias{mgfcox}
\title{Moment Generating Function of the Coxian Distribution}
\description{
  \eqn{E[e^{tT}]}{E[exp(t T)]} for the Coxian distribution with stopping
  probabilities \code{prob} and rates \code{rate}. At \eqn{t = -s \le 0}
  this is the Laplace transform at \eqn{s}.
}
\usage{
mgfcox(t, prob, rate, log = FALSE)
}
\arguments{
  \item{t}{vector of arguments.}
  \item{prob, rate}{the distribution, as in \code{\link{dcox}}: vectors,
    an object given as \code{prob}, or matrices with one distribution per
    row.}
  \item{log}{logical; if \code{TRUE}, the logarithm is returned.}
}
\details{
  The value is the product form
  \deqn{\sum_k prob_k \prod_{j \le k} \frac{rate_j}{rate_j - t}.}{sum_k
    prob[k] prod_{j <= k} rate[j] / (rate[j] - t).}
  Let \eqn{r} be the smallest rate among the phases the process can reach,
  that is, up to the last phase with a positive stopping probability. For
  \eqn{t < r}, every factor is positive. The logarithm of each factor,
  \code{-log1p(-t / rate[j])}, has the sign of \eqn{t}. The logarithms of
  the terms are therefore sums of numbers of one sign, and the sum over
  \eqn{k} is formed by log-sum-exp. Nothing cancels for any \eqn{t}, and
  \code{log = TRUE} stays finite where the value underflows.

  For \eqn{t \ge r} the expectation diverges, and the value is \code{Inf}
  (also with \code{log = TRUE}). The rates of phases that cannot be reached
  do not count toward \eqn{r}. At \code{t = -Inf} the value is 0.
  \code{NA} and \code{NaN} are returned as they are.
}
\value{
  A vector of values with the attributes of \code{t} (for matrix
  parameters, the recycled length and no attributes).
}
\seealso{
  \code{\link{mcox}} for the moments, the derivatives of \code{mgfcox} at
  0.
}
\examples{
prob <- c(0.2, 0.3, 0.5)
rate <- c(3, 1, 2)
mgfcox(c(-1, 0, 0.5, 0.99, 1), prob, rate)
## Laplace transform far out, on the log scale.
mgfcox(-1e300, prob, rate, log = TRUE)
## The derivative at 0 is the mean.
h <- 1e-5
(mgfcox(h, prob, rate) - mgfcox(-h, prob, rate)) / (2 * h)
mcox(1, prob, rate)
}
\keyword{distribution}
