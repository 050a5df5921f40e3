\name{confint.coxfit}
\alias{confint.coxfit}
\title{Confidence Intervals for the Parameters of a Coxian Fit}
\description{
  Wald intervals on scales that keep the parameters in range, or profile
  likelihood intervals, for the stopping probabilities and rates of a fit
  of \code{\link{fitcox}}.
}
\usage{
\method{confint}{coxfit}(object, parm, level = 0.95, method = c("wald", "profile"), \dots)
}
\arguments{
  \item{object}{a fit of \code{\link{fitcox}}.}
  \item{parm}{the parameters, by name (\code{"prob1"}, \dots,
    \code{"rate1"}, \dots, as in \code{coef(object)}) or by number; all by
    default.}
  \item{level}{the confidence level.}
  \item{method}{\code{"wald"} or \code{"profile"}.}
  \item{\dots}{not used.}
}
\details{
  \strong{Wald.} A rate's interval is formed on the log scale,
  \eqn{\hat\lambda \exp(\pm z\, \mathrm{se}/\hat\lambda)}{rate * exp(+-z se / rate)},
  and a probability's on the logit scale, with the standard errors of
  \code{vcov(object)}: no interval holds a negative rate or a probability
  outside \eqn{[0, 1]}. Where the fit holds a parameter at a bound (a
  probability at 0, the rate of a phase that cannot be reached) the
  information gives no standard error and the interval is \code{NA}; a
  probability that is 1 (one phase, or all others at 0) is the point 1.

  \strong{Profile.} The interval of a parameter is the set of its values at
  which the profile log-likelihood (the exact log-likelihood of the data,
  maximised over the other parameters with this one held) is within
  \code{qchisq(level, 1) / 2} of the maximum. The others are maximised by
  \code{\link{nlminb}} in the fitter's parameters of the canonical form
  (rates in decreasing order, see \code{\link{fitcox}}), from the fit and
  from the profile's last point, the better of the two kept. The limits are
  found on the log scale of a rate or the logit scale of a probability,
  from the estimate outwards in steps of its standard error, then by
  \code{\link{uniroot}}. A probability's limit is 0 or 1 where the profile
  at that bound is still within the drop; a rate's is 0 or \code{Inf} where
  it stays within the drop to \eqn{e^{\mp 25}}{e^-25 or e^25} times the
  estimate (the likelihood of a Coxian does not drop for a rate that
  becomes unreachable, or for a fast phase that vanishes, so such limits
  are common when the data hardly tell a size from the size below). The
  profile warns when it finds a log-likelihood above the fit's: the fit
  was not at the maximum.
}
\value{
  A matrix with a row for each parameter in \code{parm} and columns for
  the lower and upper limits, named by their percentages as in
  \code{\link[stats]{confint}}.
}
\seealso{
  \code{\link{predict.coxfit}} for intervals of quantities derived from the
  fit, \code{\link{boot_coxfit}}.
}
\examples{
set.seed(2)
x <- rcox(250, c(0.5, 0.3, 0.2), c(8, 2, 0.4))
fit <- fitcox(x, 3)
confint(fit)
confint(fit, c("rate1", "prob3"), method = "profile")
}
\keyword{models}
