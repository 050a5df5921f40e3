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
dcox(x, prob, rate, log = FALSE, method = c("exact", "closed"))
pcox(q, prob, rate, lower.tail = TRUE, log.p = FALSE,
     method = c("exact", "closed"))
qcox(p, prob, rate, lower.tail = TRUE, log.p = FALSE,
     method = c("exact", "closed"))
rcox(n, prob, rate)
}
\arguments{
  \item{x, q}{vector of quantiles.}
  \item{p}{vector of probabilities.}
  \item{n}{number of observations. If \code{length(n)} is not 1, the length
    is taken to be the number required.}
  \item{prob}{vector of the probabilities that the process ends right after
    each phase: in [0, 1] and summing to 1 (within \code{1.5e-8}). These are
    \emph{stopping} probabilities, not the initial vector that actuar's
    \code{dphtype(x, prob, rates)} calls \code{prob}: see Details. In
    place of \code{prob} and \code{rate}, an object with elements
    \code{prob} and \code{rate} (a \code{\link{coxian}}, a fit of
    \code{\link{fitcox}}, an object with an \code{\link{as_coxian}}
    method, a list) may be given as \code{prob}, with
    \code{rate} left out; or a matrix with one distribution per row (see
    Details).}
  \item{rate}{vector of the phases' rates, positive and finite, of the same
    length as \code{prob}.}
  \item{log, log.p}{logical; if \code{TRUE}, probabilities and densities are
    given as their logarithms.}
  \item{lower.tail}{logical; if \code{TRUE} (default), probabilities are
    \eqn{P[T \le x]}, otherwise \eqn{P[T > x]}.}
  \item{method}{\code{"exact"} (the default) or \code{"closed"}, the
    evaluation described under Details; partial matching as in
    \code{\link{match.arg}}.}
}
\details{
  The time \eqn{T} is the sum of the first \eqn{K} phase durations, where
  phase \eqn{j} lasts an exponential time with rate \code{rate[j]} and
  \eqn{P[K = k]} is \code{prob[k]}. \code{prob} and \code{rate} describe one
  distribution, unless they are matrices.

  \emph{Stopping probabilities, not an initial vector.} A phase-type
  distribution is often given by an initial vector and a sub-generator, and
  actuar's \code{dphtype} names the initial vector \code{prob}. Here the
  process always starts in phase 1 and \code{prob[k]} is the probability of
  ending after phase \code{k}. So \code{prob = c(1, 0, 0)} is the
  exponential distribution with rate \code{rate[1]} (valid, and not warned
  about: fitted and padded Coxians take that form). A square
  \code{rate} matrix with a negative diagonal, which is a sub-generator, is
  an error. Use
  \code{\link{coxian_from_phasetype}} to convert an initial vector and a
  sub-generator, and \code{\link{as_phasetype}} to go the other way.

  \emph{Many distributions per call.} \code{prob} and \code{rate} may be
  matrices with one distribution per row and the same number of columns.
  A vector given with a matrix counts as one row, and a matrix of one row
  is used for every row of the other. Rows with fewer phases are padded
  with probability 0. The phases after the last positive probability of a
  row are dropped, so their rates may be anything, \code{NA} included.
  The rows and the points are recycled against each other as in
  \code{\link{dnorm}}: point \code{i} goes with row
  \code{(i - 1) \%\% nrow + 1}, and the result has the length of the
  longer. Each distinct row is evaluated once, on all of its points. For
  the exact \code{dcox}, \code{pcox}, \code{hcox} and \code{Hcox} this
  happens in one native call for all rows; the other functions and the
  closed method take the rows one at a time in R. The
  result is that of a loop over the rows, without attributes. \code{rcox}
  gives draw \code{i} from row \code{(i - 1) \%\% nrow + 1}.

  \emph{Checks.} Every function here checks its arguments in one order:
  the parameters (their form, their types, their lengths or the shapes of
  the matrices, then their values: finite, rates positive, probabilities
  in [0, 1] summing to 1), then \code{method}, the logical flags, and the
  first argument. Every row of a matrix is checked, whether or not a point
  uses it, and a fault is named with its row, as in \code{"row 3 of 'prob'
  and 'rate': 'prob' must sum to 1, not 0.6"}; the message after the row is
  the one a vector with that fault gives.

  \emph{The exact method} (the default). With \eqn{u_j(x)} the probability
  that the chain, run without stopping, is in phase \eqn{j} at time
  \eqn{x}, the density is \eqn{\sum_k prob_k rate_k u_k(x)}, the upper tail
  \eqn{S(x) = \sum_j u_j(x) \sum_{k \ge j} prob_k} and the lower tail
  \eqn{\sum_k prob_k F_k(x)}, \eqn{F_k} the distribution function of the
  first \eqn{k} phases. Every term is non-negative, and each \eqn{u_j} is a
  divided difference of the exponential at the points \eqn{-rate_i x},
  formed without pulling rates apart: where the largest \eqn{rate \cdot x}
  is at most 128, as a Poisson mixture over the steps of the chain at one
  uniform rate (a power of 2 at least the largest rate), whose terms are all
  non-negative; elsewhere by a series of non-negative terms
  where the \eqn{rate_i x} lie close together, by partial fractions between
  well separated groups of rates (with a series inside each group) where
  they do not, by the expansion of the distribution in exponentials where
  its terms do not cancel, and by steps of the transition matrix over short
  times where nothing else applies. Near 0 (the largest \eqn{rate \cdot x}
  up to about 4, chains of up to 64 phases) the lower tail is the power
  series of \eqn{F} in \eqn{x}, whose terms cancel by at most a factor
  \eqn{e^{2 \max(rate) x}} and are summed with compensation. Each method measures its own
  cancellation and hands over when it is too large. Equal rates, exact ties,
  rates that differ in the last digits and rates spread over many orders of
  magnitude are all evaluated; no parameter set is refused. Against
  independent multi-precision references the relative error of the density,
  of both tails and of their logarithms is a few units of \code{1e-16} in the
  body and in both tails, including values far below the smallest double
  (as logarithms); up to about \code{4e-15} where the Poisson mixture sums
  several hundred terms (the largest \eqn{rate \cdot x} between 128 and
  512). The smaller tail is always formed directly, never as one
  minus the other, so \code{pcox(40, 1, 1, lower.tail = FALSE)} is
  \code{4.25e-18} and \code{pcox(1e-20, 1, 1)} is \code{1e-20};
  \code{log = TRUE} and \code{log.p = TRUE} take logarithms of scaled values
  and so reach \code{dcox(800, 1, 1, log = TRUE)}, which is \code{-800}.
  Two limits were measured: for chains of a thousand phases or more whose
  \eqn{rate \cdot x} spread beyond about 4000, the lower tail is formed as
  \eqn{1 - S} where it is large enough for that, and keeps an absolute
  accuracy of about \code{1e-16} below; and many rates spread over several
  orders of magnitude at moderate gaps can leave points where no method
  meets a relative error bound of about \code{1e-13} at an affordable cost:
  the values there are the best the methods found, and a warning says how
  many points of the call they are. Long calls can be interrupted.

  \emph{The closed method} (\code{method = "closed"}) uses the closed form
  of sums of exponentials with distinct rates. Equal rates have no such
  form, so the rates are first pulled apart, in ascending order of rate, by
  a displacement budget of \code{1e-3}: the values are those of a Coxian
  with slightly faster rates. The budget is always spent, so every
  distribution of more than one phase is affected, by about \code{1e-4}
  relative for well separated rates and \code{1e-3} for equal ones. The
  distribution then is one weighted sum of exponentials,
  \eqn{F(x) = \sum_j w_j (1 - e^{-\beta_j x})}, formed in extended
  precision. Use it to reproduce results of the native routine; the exact
  method is more accurate everywhere.

  Equal or nearly equal rates over several phases make the weights
  \eqn{w_j} large and of both signs, and their sum cancels. The library
  bounds the decimal digits that the evaluation needs; when the bound
  exceeds the 17 digits of double precision the call fails with
  \code{"Precision is too small for dcox."} (or \code{pcox}; \code{qcox}
  reports \code{pcox}), and above 48 digits with
  \code{"Precision is too small."}. Five equal rates of 5 need about 23
  digits, for example. The decision depends only on \code{prob} and
  \code{rate}, never on earlier calls in the session. Both tails come from
  the one sum \eqn{F}: the upper tail is \eqn{1 - F}, with an absolute
  error of about \code{1e-16}, and \code{log.p = TRUE} takes the logarithm
  of these values and so does not extend their range.

  Outside the support (\code{x < 0}) the density and distribution function
  are 0, at \code{Inf} they are 0 and 1; \code{NA} and \code{NaN} are
  returned as they are. Values that cancellation leaves a little outside
  [0, 1] (or below 0, for the density) are clamped.

  \code{qcox} inverts \code{pcox} by a Newton iteration safeguarded by a
  bracket (from bounds that hold for every Coxian: the first phase, the
  phases up to the first one it can end after, and a gamma variable).
  With the exact method the search runs in native code for all \code{p} at
  once, on the logarithm of the tail that is at most 1/2 at the quantile
  (the other is 1 minus it), in a bracket that always holds the quantile:
  Newton's step is taken only while it shrinks the bracket fast, the
  bracket is bisected otherwise, and the search ends when the tail meets
  \code{p} to a few units of the rounding unit or the bracket is a few
  units of the last place of the quantile wide. So quantiles of tail
  probabilities far below the smallest double are found
  (\code{qcox(-50, 1, 1, lower.tail = FALSE, log.p = TRUE)} is 50), and a
  positive \code{p} too small for any positive double to reach gives the
  smallest positive double, never 0; a quantile beyond the largest double
  is \code{Inf}. A quantile costs a few evaluations of \code{pcox} and
  \code{dcox}. With the closed method, where
  \code{pcox} has no digits left it returns the point where the computed
  function crosses \code{p}. \code{p} outside [0, 1] gives \code{NaN} with
  a warning.

  \code{rcox} follows each draw along its phases with R's random number
  generator: an exponential time in each phase, then the end of the chain
  with the probability of ending there given that the phase was reached.
  \code{\link{set.seed}} reproduces it. With \code{prob} and \code{rate}
  as matrices, the draws of each distinct row are made in turn, in native
  code, from the same numbers of the generator as a loop over the rows
  calling \code{rcox} would use.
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
  \code{\link{coxian}} for the distribution as an object,
  \code{\link{mgfcox}} for the moment generating function,
  \code{\link{coxian_from_phasetype}} for conversions;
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

## Equal rates: an Erlang distribution, exact in every tail.
pcox(2, c(0, 0, 0, 0, 1), rep(5, 5))
pgamma(2, 5, 5)
pcox(40, c(0, 0, 0, 0, 1), rep(5, 5), lower.tail = FALSE, log.p = TRUE)

## An object, and two distributions at once (one per row).
x <- coxian(prob, rate)
dcox(1, x)
dcox(c(0.5, 0.5), rbind(prob, c(0.5, 0.5, 0)), rbind(rate, c(1, 2, NA)))

## The closed method pulls the rates apart and refuses this set.
try(pcox(2, c(0, 0, 0, 0, 1), rep(5, 5), method = "closed"))
}
\keyword{distribution}
