\name{loglikcox}
\alias{loglikcox}
\title{Log-Likelihood of a Coxian Distribution and its Gradient}
\description{
  The log-likelihood of a Coxian distribution (see \code{\link{Coxian}})
  for data as \code{\link{fitcox}} takes them, on the data's own time
  scale, and its gradient in the stopping probabilities and the rates:
  data held in pieces (on other machines, or too large for memory at once)
  can be fitted by adding up the values and gradients of the pieces.
}
\usage{
loglikcox(x, prob, rate, weights = NULL, censored = NULL, gradient = TRUE)
}
\arguments{
  \item{x}{the times, or a \code{survival::Surv} object of type
    \code{"right"}, \code{"left"}, \code{"interval"}, \code{"interval2"}
    or \code{"counting"}, as for \code{\link{fitcox}}. A piece may be
    empty, or every one of its times censored.}
  \item{prob, rate}{the Coxian: stopping probabilities (summing to 1) and
    rates, on the time scale of \code{x}.}
  \item{weights}{case weights (frequencies or fractional weights), as for
    \code{\link{fitcox}}; \code{NULL} for weights 1.}
  \item{censored}{for a numeric \code{x}, \code{TRUE} or 1 marks the
    right-censored times; \code{NULL} when none is censored.}
  \item{gradient}{whether to compute the gradient.}
}
\details{
  The log-likelihood is the sum over the rows of their terms:
  \eqn{w \log f(t)} for an observed time, \eqn{w \log S(a)} for a time
  right-censored at \eqn{a}, \eqn{w \log F(b)} for one left-censored at
  \eqn{b}, \eqn{w \log(S(a) - S(b))} for one censored in \eqn{(a, b]}, and
  \eqn{-w \log S(e)} for a row with entry time \eqn{e > 0}. Every term is
  evaluated by the exact method of \code{\link{dcox}} and
  \code{\link{pcox}} on the log scale, the interval probabilities without
  cancellation (see \code{\link{fitcox}}). So the values of the pieces of
  a data set add up to the value of the whole to rounding; the gradients
  too, except that the gradient of the term of a narrow interval
  \eqn{(a, b]} is a difference of the gradients of \eqn{S} at its ends,
  with a relative rounding error of about \eqn{10^{-16}\, b / (b - a)}.

  The gradient is with respect to \code{prob} taken as free coordinates
  (the constraint that they sum to 1 is the caller's to apply: along a
  direction \eqn{d} with \eqn{\sum d_k = 0} the derivative is
  \eqn{\sum d_k g_k}) and to \code{rate}.
}
\value{
  A list with \code{loglik}, the log-likelihood, and \code{gradient}, a
  named vector of the derivatives with respect to \code{prob1, ...,
  rate1, ...} (\code{NULL} when \code{gradient} is \code{FALSE}).
}
\seealso{
  \code{\link{fitcox}}, which maximises this log-likelihood, and whose
  argument \code{cluster} evaluates it on the workers of a cluster.
}
\examples{
set.seed(1)
x <- rcox(1000, c(0.3, 0.7), c(4, 1))
censored <- runif(1000) < 0.2
prob <- c(0.3, 0.7)
rate <- c(4, 1)

## The data in four chunks: the sums of the chunks' values and gradients
## are those of the whole data.
chunk <- rep(1:4, length.out = 1000)
parts <- lapply(1:4, function(k)
  loglikcox(x[chunk == k], prob, rate, censored = censored[chunk == k]))
whole <- loglikcox(x, prob, rate, censored = censored)
all.equal(sum(sapply(parts, `[[`, "loglik")), whole$loglik)
all.equal(Reduce(`+`, lapply(parts, `[[`, "gradient")), whole$gradient)

## Interval-censored data: counts in bins.
if (requireNamespace("survival", quietly = TRUE)) {
  lo <- c(0, 0.5, 1, 2)
  hi <- c(0.5, 1, 2, Inf)
  loglikcox(survival::Surv(lo, hi, type = "interval2"), prob, rate,
            weights = c(120, 180, 300, 400))
}
}
\keyword{distribution}
\keyword{models}
