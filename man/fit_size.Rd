\name{fit_size}
\alias{fit_size}
\alias{mean.coxfit}
\alias{median.coxfit}
\alias{median.coxian}
\alias{quantile.coxfit}
\title{A Fit as the Distribution it Estimates; the Sizes of a Multi-Size Fit}
\description{
  A fit of \code{\link{fitcox}} (or \code{\link{fitcox_dist}}) answers as
  the Coxian distribution it estimates: \code{mean}, \code{median},
  \code{quantile} and the statistics of \code{summary} are those of
  \code{coxian(fit$prob, fit$rate)}, and the fit may be given in place of
  \code{prob} and \code{rate} in \code{\link{dcox}}, \code{\link{pcox}},
  \code{\link{qcox}}, \code{\link{hcox}}, \code{\link{Hcox}},
  \code{\link{rcox}}, \code{\link{mcox}} and \code{\link{mgfcox}}.
  \code{fit_size} takes one size out of a fit of several sizes.
}
\usage{
fit_size(fit, pn)

\method{mean}{coxfit}(x, \dots)
\method{median}{coxfit}(x, na.rm = FALSE, \dots)
\method{quantile}{coxfit}(x, \dots)
\method{median}{coxian}(x, na.rm = FALSE, \dots)
}
\arguments{
  \item{fit}{a fit of \code{\link{fitcox}} with several values of
    \code{pn}.}
  \item{pn}{one of the sizes fitted (a row of \code{fit$table}).}
  \item{x}{a fit of class \code{"coxfit"}, or for \code{median} a
    \code{"coxian"} object.}
  \item{na.rm}{ignored (a distribution has no missing values).}
  \item{\dots}{for \code{quantile}: \code{probs} and the arguments of
    \code{\link{qcox}} (\code{lower.tail}, \code{log.p}), as for
    \code{\link[=quantile.coxian]{quantile}} of a \code{"coxian"}.}
}
\details{
  \code{fitcox(x, pn = 1:4)} returns the size with the smallest AIC and
  keeps the fitted Coxian of every size (element \code{sizes}, small
  whatever the data). \code{fit_size(fit, 3)} returns the fit of 3 phases
  as a \code{"coxfit"} of its own, with its covariance (computed when it is
  taken out, from the data the fit holds) and without the table, so that
  all the methods (\code{summary}, \code{plot}, \code{\link{anova}},
  \code{\link{residuals}}, \dots) apply to it.
}
\value{
  \code{fit_size}: a fit of class \code{"coxfit"}. \code{mean},
  \code{median}: numbers. \code{quantile}: the quantiles, named by the
  probabilities.
}
\seealso{
  \code{\link{fitcox}}, \code{\link{coxian}}.
}
\examples{
set.seed(1)
x <- rcox(300, c(0.3, 0.7), c(4, 0.8))
fit <- fitcox(x, 1:3)
fit$table
mean(fit)
median(fit)
quantile(fit, c(0.05, 0.95))
fit3 <- fit_size(fit, 3)
summary(fit3)
}
\keyword{distribution}
\keyword{models}
