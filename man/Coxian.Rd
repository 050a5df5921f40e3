\name{Coxian}
\alias{Coxian}
\alias{dcox}
\alias{pcox}
\alias{qcox}
\alias{rcox}
\title{The Coxian Distribution}
\description{
  Density, distribution function, quantile function and random generation
  for the Coxian distribution: a chain of exponential phases with rates
  \code{rate}, passed through in the order 1, 2, \dots, where the process
  ends right after phase \eqn{k} with probability \code{prob[k]}.
}
\usage{
dcox(x, prob, rate, log = FALSE)
pcox(q, prob, rate, lower.tail = TRUE, log.p = FALSE)
qcox(p, prob, rate, lower.tail = TRUE, log.p = FALSE)
rcox(n, prob, rate)
}
\arguments{
  \item{x, q}{vector of quantiles.}
  \item{p}{vector of probabilities.}
  \item{n}{number of observations. If \code{length(n) > 1}, the length is
    taken to be the number required.}
  \item{prob}{vector of the probabilities that the process ends right after
    each phase: in [0, 1] and summing to 1 (within \code{1.5e-8}).}
  \item{rate}{vector of the phases' rates, positive and finite, of the same
    length as \code{prob}.}
  \item{log, log.p}{logical; if \code{TRUE}, probabilities and densities are
    given as their logarithms.}
  \item{lower.tail}{logical; if \code{TRUE} (default), probabilities are
    \eqn{P[T \le x]}, otherwise \eqn{P[T > x]}.}
}
\details{
  The time \eqn{T} is the sum of the first \eqn{K} phase durations, where
  phase \eqn{j} lasts an exponential time with rate \code{rate[j]} and
  \eqn{P[K = k]} is \code{prob[k]}. \code{prob} and \code{rate} describe one
  distribution: only the first argument is vectorised.

  \code{dcox} and \code{pcox} use the closed form of sums of exponentials
  with distinct rates. Equal rates have no such form, so the rates are first
  pulled apart, in ascending order of rate, by a displacement budget of
  \code{1e-3}: the values are those of a Coxian with slightly faster rates.
  The budget is always spent, so every distribution of more than one phase
  is affected, by about \code{1e-4} relative for well separated rates and
  \code{1e-3} for equal ones (measured against the matrix exponential of
  the phase-type form). The distribution then is one weighted sum of
  exponentials, \eqn{F(x) = \sum_j w_j (1 - e^{-\beta_j x})}, formed in
  extended precision.

  \emph{Precision errors.} Equal or nearly equal rates over several phases
  make the weights \eqn{w_j} large and of both signs, and their sum cancels.
  The library bounds the decimal digits that the evaluation needs; when the
  bound exceeds the 17 digits of double precision the call fails with
  \code{"Precision is too small for dcox."} (or \code{pcox}; \code{qcox}
  reports \code{pcox}), and above 48 digits with
  \code{"Precision is too small."}. Five equal rates of 5 need about 23
  digits, for example; rates that differ by a few percent need far fewer.
  The decision depends only on \code{prob} and \code{rate}, never on earlier
  calls in the session. Near the limit the cancellation already costs
  absolute errors of the order of \code{1e-2} in \code{pcox}, so treat
  results for equal rates over four or more phases with care. The digits
  needed depend on the time unit: equal rates above 1 are pulled apart by
  less, relative to their size, than rates below 1. What to do:
  when all rates are equal the distribution is a mixture of Erlang
  distributions, which \code{\link{pgamma}} and \code{\link{dgamma}}
  evaluate exactly: \code{sum(prob[k] * pgamma(q, k, rate))} over \eqn{k};
  otherwise merge phases or spread their rates. \code{rcox} and
  \code{\link{mcox}} do not use the closed form and are never refused.

  \emph{Tails.} Both tails come from the one sum \eqn{F}. The upper tail is
  \eqn{1 - F} formed in double precision, with an absolute error of about
  \code{1e-16}: where it is small its relative accuracy degrades (about
  \code{1e-3} at \code{1e-13}, nothing left below \code{1e-16}, where it is
  0). The lower tail keeps its relative accuracy down to about \code{1e-14},
  less when the first phases cannot end the process. \code{log.p = TRUE}
  takes the logarithm of these values and so does not extend their range.

  Outside the support (\code{x < 0}) the density and distribution function
  are 0, at \code{Inf} they are 0 and 1; \code{NA} and \code{NaN} are
  returned as they are. Values that cancellation leaves a little outside
  [0, 1] (or below 0, for the density) are clamped.

  \code{qcox} inverts \code{pcox} by a Newton iteration safeguarded by a
  bracket (the quantiles of the first phase and of a gamma variable that
  bound the distribution), to about \code{1e-10} relative accuracy where
  \code{pcox} has the digits for it. Where \code{pcox} has no digits left
  (upper-tail probabilities below about \code{1e-16}, lower-tail ones below
  about \code{1e-19}) it returns the point where the computed function
  crosses \code{p}. \code{p} outside [0, 1] gives \code{NaN} with a warning.

  \code{rcox} follows each draw along its phases with R's random number
  generator: an exponential time in each phase, then the end of the chain
  with the probability of ending there given that the phase was reached.
  \code{\link{set.seed}} reproduces it.
}
\value{
  \code{dcox} gives the density, \code{pcox} the distribution function,
  \code{qcox} the quantile function and \code{rcox} random deviates. The
  result of \code{dcox}, \code{pcox} and \code{qcox} has the length and the
  attributes of the first argument; that of \code{rcox} has length \code{n}.
}
\references{
  Cox, D. R. (1955). A use of complex probabilities in the theory of
  stochastic processes. \emph{Mathematical Proceedings of the Cambridge
  Philosophical Society}, \bold{51}, 313--319.
}
\seealso{
  \code{\link{mcox}} for the moments; \code{\link{dexp}} and
  \code{\link{dgamma}} for one phase and for equal rates.
}
\examples{
prob <- c(0.2, 0.3, 0.5)
rate <- c(1, 2, 3)
dcox(c(0.5, 1, 2), prob, rate)
pcox(c(0.5, 1, 2), prob, rate)
pcox(10, prob, rate, lower.tail = FALSE)
qcox(c(0.1, 0.5, 0.9), prob, rate)
qcox(pcox(1.5, prob, rate), prob, rate)
set.seed(1)
x <- rcox(1000, prob, rate)
c(mean(x), mcox(1, prob, rate))

## One phase is the exponential distribution.
all.equal(pcox(1:3, 1, 2), pexp(1:3, 2))

## Five equal rates need more digits than double precision carries;
## that Coxian is an Erlang distribution.
try(pcox(2, c(0, 0, 0, 0, 1), rep(5, 5)))
pgamma(2, 5, 5)
}
\keyword{distribution}
