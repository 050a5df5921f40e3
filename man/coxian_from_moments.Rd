\name{coxian_from_moments}
\alias{coxian_from_moments}
\title{Coxian Distributions that Match Given Moments}
\description{
  A Coxian distribution whose raw moments \eqn{E[T]}, \eqn{E[T^2]} and
  optionally \eqn{E[T^3]} (and more) are the given ones: with the fewest
  phases that match them exactly, or with a given number of phases and the
  moments as close as that number allows.
}
\usage{
coxian_from_moments(moments, pn = NULL, tol = sqrt(.Machine$double.eps),
                    warn = FALSE)
}
\arguments{
  \item{moments}{the raw moments \eqn{E[T], E[T^2], \dots}{E[T], E[T^2], ...},
    at least two.}
  \item{pn}{the number of phases, or \code{NULL} for the fewest that match
    the first two or three moments exactly.}
  \item{tol}{relative tolerance: moments beyond a bound of what a Coxian can
    have by at most \code{tol} are taken onto it (a squared coefficient of
    variation of \eqn{1/n(1 - 10^{-10})}{1/n (1 - 1e-10)} gives the Erlang
    distribution of \eqn{n} phases).}
  \item{warn}{logical: warn when the result does not match all the
    moments (relative error above \code{tol}).}
}
\details{
  Write \eqn{c^2 = E[T^2]/E[T]^2 - 1}{c2 = E[T^2]/E[T]^2 - 1} for the squared
  coefficient of variation (SCV). A Coxian of \eqn{n} phases has
  \eqn{c^2 \ge 1/n}{c2 >= 1/n}, with equality only for the Erlang
  distribution, so at least \eqn{\lceil 1/c^2 \rceil}{ceiling(1/c2)}
  phases are needed. Everything is worked out for the mean 1; the rates
  are divided by \eqn{E[T]} at the end.

  \emph{Two moments, fewest phases.} \eqn{c^2 = 1}{c2 = 1}: the
  exponential. \eqn{c^2 > 1}{c2 > 1}: two phases of rates \eqn{2/E[T]}
  and \eqn{1/(c^2 E[T])}{1/(c2 E[T])}, the second entered with probability
  \eqn{1/(2c^2)}{1/(2 c2)}. \eqn{1/k \le c^2 < 1/(k-1)}{1/k <= c2 < 1/(k-1)}:
  \eqn{k} phases of one rate, ending after phase \eqn{k-1} with the
  probability \eqn{q} that solves
  \eqn{(1 + c^2) q^2 - 2 k c^2 q + k(k c^2 - 1) = 0}{(1 + c2) q^2 - 2 k c2 q + k (k c2 - 1) = 0}
  (a mixture of Erlang distributions of \eqn{k - 1} and \eqn{k} phases).
  With more phases than the fewest, the third moment is taken from the
  gamma distribution of the same mean and SCV,
  \eqn{E[T^3] = E[T]^3 (1 + c^2)(1 + 2c^2)}{E[T^3] = E[T]^3 (1 + c2) (1 + 2 c2)},
  and matched as below.

  \emph{Three moments} are matched in closed form by two families of
  \eqn{n} phases, three parameters each:
  \itemize{
    \item an exponential phase, after which the process ends or goes on
      through \eqn{n - 1} phases of one rate; given the second moment the
      third is a convex function of the mean of what follows the first
      phase, so its parameters solve a quadratic;
    \item \eqn{n - 1} phases of one rate, after which the process ends or
      goes on through an exponential phase; the cumulants of the two parts
      add up, and the mean of the second part solves a quartic.
  }
  Together they reach every third moment that a Coxian of \eqn{n} phases
  has at the given SCV: at least the minimum of the first family's convex
  function (attained, or for large SCVs only approached as the first
  phase shrinks to nothing); for \eqn{1/n \le c^2 \le 1/(n-1)}{1/n <= c2 <= 1/(n-1)}
  at most that of \eqn{n - 1} phases of one rate followed by a slower
  exponential, always passed; above \eqn{1/(n-1)} without an upper bound.
  For \eqn{n = 2} these are the bounds
  \deqn{\frac{9 n_2 - 12 + 3\sqrt{2}(2 - n_2)^{3/2}}{n_2} \le n_3 \le \frac{6(n_2 - 1)}{n_2}}{(9 n2 - 12 + 3 sqrt(2) (2 - n2)^(3/2)) / n2 <= n3 <= 6 (n2 - 1) / n2}
  for \eqn{3/2 \le n_2 \le 2}{3/2 <= n2 <= 2} and \eqn{n_3 > 3 n_2/2}{n3 > 3 n2 / 2}
  above, with \eqn{n_2 = E[T^2]/E[T]^2}{n2 = E[T^2]/E[T]^2} and
  \eqn{n_3 = E[T^3]/(E[T] E[T^2])}{n3 = E[T^3]/(E[T] E[T^2])}. The fewest
  phases are the smallest \eqn{n} whose set holds the moments. Where both
  families (or both roots of the quadratic) match, the one whose rates
  spread least is returned.

  \emph{With \code{pn} given} and moments that \code{pn} phases cannot
  match, the first two are matched and the third is the closest that
  \code{pn} phases reach: the upper bound, or the lower bound where it is
  attained. Where the lower bound is only approached, the Coxians are built
  with a first phase of at least \eqn{10^{-6}}{1e-6} of the mean (rates
  without bound otherwise), and moments within that last sliver above the
  bound get more phases or, with \code{pn} given, the third moment of that
  shortest first phase (about \eqn{10^{-6}}{1e-6} off). Moments that only fewer phases reach exactly (the
  Erlang of \code{pn - 1} phases, say) come with phases that no path
  reaches (stopping probability 1 before them). A squared coefficient of
  variation below \code{1/pn} is an error.

  \emph{More than three moments} are fitted by Levenberg-Marquardt steps on
  the squared log ratios of the moments, over the log rates and the
  probabilities of stopping once a phase is reached, with the exact
  Jacobian, from the three-moment solution, from the Pade approximant of
  the Laplace transform (which matches \eqn{2n - 1} moments exactly with
  \eqn{n} phases where it is a Coxian) and from a few spread chains.
  Without \code{pn} the number of phases is the fewest that match the
  first three moments, but at least \eqn{(K + 1)/2} for \eqn{K} moments.
  The result is the best found, a local optimum: \code{"moment_error"}
  says how close it is.

  The moments must be those of a positive random variable with a density:
  a positive mean, \eqn{E[T^2] > E[T]^2} and, for each order \eqn{k \ge 3}{k >= 3},
  \eqn{E[T^k] E[T^{k-2}] > E[T^{k-1}]^2}{E[T^k] E[T^(k-2)] > E[T^(k-1)]^2}
  (the Cauchy-Schwarz inequality; equality holds only for distributions on
  at most two points). Third moments between that bound and the bound of
  a Coxian of \eqn{n} phases need more phases; the fewest-phase search
  builds up to 1000.
}
\value{
  A \code{"\link{coxian}"} object, with attribute \code{"moment_error"}:
  the relative errors \eqn{E[T^k]_{Coxian}/E[T^k] - 1}{E[T^k] of the
  Coxian / E[T^k] - 1} of each given moment, by \code{\link{mcox}}. The
  families give the phases in their order of passage (not sorted by
  rate).
}
\seealso{\code{\link{coxian}}, \code{\link{mcox}}, \code{\link{fitcox}}}
\examples{
## two moments: SCV 0.3 needs 4 phases, SCV 4 two
x <- coxian_from_moments(c(1, 1.3))
x
mcox(1:2, x)
coxian_from_moments(c(2, 20))

## three moments: the fewest phases, and a given number
m <- c(1, 1.4, 2.6)
y <- coxian_from_moments(m)
length(y$rate)
attr(y, "moment_error")
attr(coxian_from_moments(m, pn = 8), "moment_error")

## moments that 3 phases cannot match: the first two and the closest third
z <- coxian_from_moments(c(1, 1.4, 3), pn = 3, warn = TRUE)
attr(z, "moment_error")

## starting values for a fit from the moments of data
set.seed(1)
times <- rweibull(500, shape = 1.5)
start <- coxian_from_moments(c(mean(times), mean(times^2), mean(times^3)), pn = 3)
fit <- fitcox(times, pn = 3, start = start)
}
\keyword{distribution}
