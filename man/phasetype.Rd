\name{phasetype}
\alias{as_phasetype}
\alias{coxian_from_phasetype}
\alias{coxian_from_cf1}
\title{Coxian and Phase-Type Forms}
\description{
  \code{as_phasetype} gives a Coxian distribution's initial vector and
  sub-generator. \code{coxian_from_phasetype} turns an acyclic phase-type
  distribution into a Coxian in canonical form. \code{coxian_from_cf1} does
  the same for the canonical form with an initial vector over ascending
  rates.
}
\usage{
as_phasetype(object, ...)
coxian_from_phasetype(alpha, S)
coxian_from_cf1(alpha, rate)
}
\arguments{
  \item{object}{a \code{\link{coxian}}, a fit of \code{\link{fitcox}} or a
    list with elements \code{prob} and \code{rate}.}
  \item{...}{not used.}
  \item{alpha}{the initial vector: non-negative and summing to 1 (no atom
    at zero).}
  \item{S}{the sub-generator: a square matrix with a negative diagonal,
    non-negative off the diagonal, and rows summing to at most 0; the exit
    rates are \code{-rowSums(S)}.}
  \item{rate}{for \code{coxian_from_cf1}, the rates of the chain in
    ascending order.}
}
\details{
  The two descriptions name their vectors differently. A phase-type
  distribution \eqn{(\alpha, S)}{(alpha, S)} starts in state \eqn{i} with
  probability \eqn{\alpha_i}{alpha[i]}; actuar's
  \code{dphtype(x, prob, rates)} calls this initial vector \code{prob} and
  the sub-generator \code{rates}. A Coxian here always starts in phase 1,
  and its \code{prob[k]} is the probability of ending after phase \code{k}.
  \code{as_phasetype} returns \code{alpha = c(1, 0, ..., 0)} and the upper
  bidiagonal \code{S}, with \code{-rate[k]} on the diagonal. The element
  above it is \code{rate[k]} times the probability of going on once phase
  \code{k} is reached. The result can be passed to actuar's
  \code{dphtype(x, alpha, S)} or to \code{\link[base]{solve}} and a matrix
  exponential.

  \code{coxian_from_phasetype} requires the transitions between states to
  have no cycle: the sub-generator must become upper triangular after some
  reordering of the states. A topological sort of the graph of the
  positive off-diagonal elements finds that order, and a cycle is an
  error. The result is built from the last states to the first. The time
  to absorption from a state is its exponential time, followed either by
  absorption or by the time from the state it jumps to. Those later times
  are already Coxians in canonical form. Each is rewritten over the rates
  of all the states reachable from the state in question, by appending
  phases of probability 0 and moving them into place. The rewriting uses
  \eqn{Exp(a) = (a/b) Exp(b) + (1 - a/b) (Exp(b) + Exp(a))} for
  \eqn{a < b}, the swap of adjacent phases that also gives
  \code{\link{fitcox}} its canonical form. The times then share one list
  of rates and are mixed through their stopping probabilities. Every step
  multiplies or adds non-negative numbers, so no digits are lost to
  cancellation. The result has one phase per state reachable from the
  start, with the rates in decreasing order, as in \code{\link{fitcox}}.
  Phases with stopping probability 0 are kept.

  A CF1 chain enters phase \eqn{i} with probability
  \eqn{\alpha_i}{alpha[i]} and passes through phases \eqn{i, i+1, \dots,
  n}; entering phase \eqn{i} therefore means running through the
  \eqn{n - i + 1} largest rates. \code{coxian_from_cf1} converts the chain
  through \code{coxian_from_phasetype}. Rates that are not ascending give
  a warning, and the chain is converted as given.
}
\value{
  \code{as_phasetype}: a list with the initial vector \code{alpha} and the
  sub-generator \code{S}. The others return a \code{\link{coxian}} object.
}
\seealso{
  \code{\link{coxian}}, \code{\link{Coxian}}.
}
\examples{
x <- coxian(c(0.2, 0.3, 0.5), c(3, 1, 2))
ph <- as_phasetype(x)
ph
## Back: the same distribution in canonical form (rates decreasing).
y <- coxian_from_phasetype(ph$alpha, ph$S)
y
all.equal(dcox(1:3, x), dcox(1:3, y))

## An acyclic distribution with its states out of order.
S <- rbind(c(-1,  0,  0),
           c( 1, -3,  1),
           c( 0,  0, -2))
coxian_from_phasetype(c(0, 1, 0), S)

## A cycle has no Coxian form.
try(coxian_from_phasetype(c(1, 0), rbind(c(-2, 1), c(1, -3))))

coxian_from_cf1(c(0.3, 0.3, 0.4), c(1, 2, 5))
}
\keyword{distribution}
