\name{fitcox_dist}
\alias{fitcox_dist}
\alias{coxfit_dist}
\alias{print.coxfit_dist}
\alias{summary.coxfit_dist}
\alias{print.summary.coxfit_dist}
\alias{plot.coxfit_dist}
\title{The Coxian Distribution Closest to a Given Density}
\description{
  Finds the Coxian distribution (see \code{\link{Coxian}}) with a given
  number of phases that is closest to a density in Kullback-Leibler
  divergence, \eqn{KL(f \| \hat f) = \int f \log(f / \hat f)}{KL(f || g) =
  int f log(f / g)}, and reports how close it is: the divergence, the area
  between the two densities and the errors of its first three moments.
}
\usage{
fitcox_dist(d, pn, breaks = NULL, lower = 0, upper = Inf, n = 8L,
            control = list(), \dots)

\method{print}{coxfit_dist}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{coxfit_dist}(object, \dots)
\method{plot}{coxfit_dist}(x, to = NULL, n = 401L, main = NULL, xlab = "x",
     ylab = "density", \dots)
}
\arguments{
  \item{d}{the target density: a function whose first argument is a vector
    of points \code{x} and that returns the density at each of them, such
    as \code{dweibull}; further arguments come from \code{\dots}.}
  \item{pn}{the number of phases, or a vector of them: each is fitted and
    the one with the smallest divergence is returned, with the table of
    all.}
  \item{breaks}{points between \code{lower} and \code{upper} where the
    density jumps, has a kink or is singular: the quadrature is split there.
    The edges of regions where the density is 0 are found without being
    given.}
  \item{lower, upper}{the support of the density: \code{lower} at least 0,
    \code{upper} larger, \code{Inf} for none.}
  \item{n}{the Gauss-Legendre nodes in each panel of the quadrature; for
    \code{plot}, the number of points drawn.}
  \item{control}{passed to \code{\link{fitcox}}, with one more element:
    \code{divtol} (default \code{1e-3}), the relative accuracy to which the
    divergence is minimised (see Details).}
  \item{\dots}{further arguments of \code{d} (for \code{fitcox_dist}); of
    \code{print} or \code{plot} for the methods.}
  \item{x, object}{a fit of class \code{"coxfit_dist"}.}
  \item{digits}{significant digits to print.}
  \item{to}{the right end of the plot; by default \code{upper} when it is
    finite, else the larger of the fit's 0.99 quantile and three times the
    target's mean past \code{lower}.}
  \item{main, xlab, ylab}{passed to \code{plot}.}
}
\details{
  Minimising \eqn{KL(f \| \hat f)}{KL(f || g)} over the Coxians
  \eqn{\hat f}{g} is maximising \eqn{\int f \log \hat f}{int f log g}: the
  log-likelihood of a sample whose points are the nodes \eqn{x_i} of a
  quadrature rule for \eqn{f}, weighted by \eqn{w_i f(x_i)}. The fit is
  that of \code{fitcox(x_i, pn, weights = w_i * f(x_i) * K, control =
  control)}, with \eqn{K} such that the weights add up to the number of
  nodes (the same starts, sizes grown one from another and tests of
  convergence; a largest \code{pn} off the ladder of sizes (1, 2, 3, 4, 6,
  8, 12, 16, 24, \dots) grows from a full fit of \code{pn - 1} phases;
  several \code{pn} are fitted in one pass); so the
  likelihood's scale, and with it the standard errors of \code{fitcox},
  mean nothing here: \code{vcov} of the result is \code{NA}, and so is
  \code{nobs}. Towards an infinite upper end the fit leaves out the
  nodes beyond the point where the rest of the tail carries less than
  \code{1e-12} of \eqn{\int f(x) (1 + x / \mu)}{int f(x) (1 + x / mean)}
  (their share of \eqn{\int f \log \hat f}{int f log g} is of that order);
  the divergence, area, moments and \code{loglik} are computed on the
  whole rule.

  \strong{Convergence.} The objective's useful digits are those of the
  divergence, not those of a log-likelihood of many points, so the tests
  of convergence are on its scale. A fit of a size asked for ends when a
  run with the Hessian gains less than the larger of \code{divtol} times
  the divergence and the quadrature's error at the fit (estimated against
  the rule on its panels split in two): it has then reached its maximum to
  that accuracy, and \code{converged} is \code{TRUE} with a
  \code{message} that states it. A small gradient alone does not end it:
  along the flat valleys of these objectives it bounds the distance to the
  maximum poorly. (The sizes fitted on the way to a larger one end on the
  gradient test, with the smaller of \code{control$gradtol} and that
  accuracy.) Below the quadrature's error the nodes'
  objective no longer follows the divergence, and further steps would fit
  the rule rather than the density. A fit that ends for any other reason
  (the iteration limit) says it has not converged, and why, with a
  warning. Like every local search, the fit may end at a local minimum of
  the divergence that a fit from other starts improves.

  \strong{The quadrature.} The support is cut at \code{breaks} and at the
  edges of the regions where \code{d} is 0, found by bisection between the
  points of a scan. Each piece is scanned at 8 points a decade of the
  distance from each of its ends, from \code{1e-30} to \code{1e30} and on
  towards \code{1e-300} and \code{1e300} while the outermost points still
  carry mass (or, away from the end, first to third moments), to find
  where the density carries its mass; the rule is built from Gauss-Legendre
  panels of \code{n} nodes placed at the decades of that range, around each
  local maximum, and towards an infinite upper end until the mass per unit
  \eqn{\log x}{log x} has fallen below \code{1e-20} of its largest value
  (of the density and of its first moment, which the fit's log-density
  weighs in the tail). A panel is integrated in \eqn{s = \sqrt{x -
  a}}{s = sqrt(x - a)} from the nearer end \eqn{a} of its piece, which
  makes a singularity like \eqn{(x - a)^{-1/2}}{(x - a)^(-1/2)} smooth, and
  is split, geometrically towards that end, while its sum and the sum over
  its two parts disagree by more than \code{1e-14} of the integral. No panel
  crosses a break. A density that jumps or is singular inside a piece gets
  a warning; give that point in \code{breaks}. A singularity at 0 is
  resolved to any depth; one at a point \eqn{a > 0} to within about
  \code{1e-8} \eqn{a} of it, where doubles can still tell points from
  \eqn{a}.

  The scan misses features much narrower than their distance from the
  ends (a spike of width \code{0.01} at \code{1000} on \code{[0, Inf)}):
  give \code{lower}, \code{upper} or \code{breaks} close around such a
  feature.

  If the density's integral on \code{[lower, upper]} differs from 1 by more
  than \code{1e-6}, \code{fitcox_dist} warns and divides the density by it:
  the fit is to the density normalised on \code{[lower, upper]}. A density
  without a finite mean (\eqn{x f(x)}{x f(x)} not decaying before
  \code{1e300}) is an error: every Coxian is infinitely far from it.

  \strong{The measures.} The divergence is integrated as \eqn{\int f
  \log(f/\hat f) - f + \hat f}{int f log(f/g) - f + g}, a non-negative
  integrand evaluated from \eqn{\log f - \log \hat f}{log f - log g} (with
  \code{dcox(log = TRUE)}), so that the tails, where either density is tiny,
  lose nothing; the Coxian's mass outside the region the rule covers is
  added from \code{\link{pcox}}. The area \eqn{\int |f - \hat f|}{int |f -
  g|} is integrated over panels cut where the densities cross. Both, and
  the target's moments, use rules refined for their own integrands to
  about \code{1e-15}. The fit's moments come from \code{\link{mcox}}.
}
\value{
  An object of class \code{c("coxfit_dist", "coxfit")}: the elements of a
  \code{\link{fitcox}} fit (\code{prob}, \code{rate} in canonical form,
  \code{pn}, \code{df}, \code{converged}, \code{iterations},
  \code{message}, \code{call}), with
  \item{divergence}{\eqn{KL(f \| \hat f)}{KL(f || g)};}
  \item{area}{\eqn{\int |f - \hat f|}{int |f - g|}, from 0 to 2;}
  \item{moments}{a matrix of the first three moments, rows \code{target}
    and \code{fit}; the target's is \code{NA} where it does not converge;}
  \item{moment_error}{the relative errors of the fit's moments,
    \code{fit / target - 1}, \code{NA} where the target's moment is;}
  \item{loglik}{\eqn{\int f \log \hat f}{int f log g}, the mean log-density
    of the fit under the target (so that the divergence is \eqn{\int f \log
    f}{int f log f} minus it). \code{logLik} gives it, but AIC and BIC of
    it have no meaning;}
  \item{vcov, nobs}{\code{NA};}
  \item{table}{with several \code{pn}, a data frame of \code{pn},
    \code{df}, \code{divergence}, \code{area} and \code{converged}. The fit
    with the smallest divergence is returned; one with more phases must
    improve on it by more than \code{1e-12};}
  \item{target}{a list: the density as called, \code{lower},
    \code{upper}, \code{breaks}, \code{cuts} (the pieces' ends, with the
    edges found), \code{total} (the density's integral on
    \code{[lower, upper]}) and \code{nodes} (the number of nodes the fit
    used);}
  \item{density}{the target density normalised, as a function of x.}

  \code{summary} adds the quadrature's size; \code{plot} draws the target
  and the fitted density.
}
\seealso{
  \code{\link{fitcox}} for fits to data, \code{\link{Coxian}} for the
  distribution.
}
\examples{
## A Weibull distribution of shape 1.5 by three phases.
fit <- fitcox_dist(dweibull, 3, shape = 1.5)
fit
plot(fit)

## The uniform distribution on [1, 2]: its density jumps at 1 and 2.
fitcox_dist(dunif, 2, breaks = c(1, 2), min = 1, max = 2)
## The same, with the support given.
fitcox_dist(dunif, 2, lower = 1, upper = 2, min = 1, max = 2)$divergence

## One phase: the exponential with the target's mean.
fitcox_dist(dgamma, 1, shape = 2)$rate
}
\keyword{distribution}
\keyword{models}
