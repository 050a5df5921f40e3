\name{coxian}
\alias{coxian}
\alias{as_coxian}
\alias{as_coxian.default}
\alias{as_coxian.coxian}
\alias{as_coxian.coxfit}
\alias{print.coxian}
\alias{format.coxian}
\alias{summary.coxian}
\alias{print.summary.coxian}
\alias{mean.coxian}
\alias{quantile.coxian}
\alias{plot.coxian}
\alias{as.list.coxian}
\title{A Coxian Distribution as an Object}
\description{
  \code{coxian} checks the stopping probabilities and rates of a Coxian
  distribution and returns them as an object of class \code{"coxian"}. The
  object may be given in place of \code{prob} and \code{rate} in
  \code{\link{dcox}}, \code{\link{pcox}}, \code{\link{qcox}},
  \code{\link{hcox}}, \code{\link{Hcox}}, \code{\link{rcox}},
  \code{\link{mcox}} and \code{\link{mgfcox}}, as can a fit of
  \code{\link{fitcox}} or any list with elements \code{prob} and
  \code{rate}.
}
\usage{
coxian(prob, rate)
as_coxian(x, ...)

\method{print}{coxian}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{format}{coxian}(x, digits = getOption("digits"), ...)
\method{summary}{coxian}(object, ...)
\method{mean}{coxian}(x, ...)
\method{quantile}{coxian}(x, probs = c(0.25, 0.5, 0.75), ...)
\method{plot}{coxian}(x, type = c("density", "cdf", "survival", "hazard", "cumhaz"),
     to = NULL, n = 401L, add = FALSE, log = "", xlab = "x", ylab = NULL,
     main = NULL, ...)
\method{as.list}{coxian}(x, ...)
}
\arguments{
  \item{prob, rate}{the stopping probabilities and the rates, as in
    \code{\link{dcox}}. If \code{rate} is left out, \code{prob} may be an
    object with elements \code{prob} and \code{rate}.}
  \item{x, object}{a \code{"coxian"} object; for \code{as_coxian}, a
    \code{"coxian"}, a \code{"coxfit"} or a list with elements \code{prob}
    and \code{rate}.}
  \item{digits}{significant digits shown.}
  \item{probs}{probabilities for the quantiles.}
  \item{type}{the curve to draw: the density, the distribution function,
    the survival function, the hazard or the cumulative hazard.}
  \item{to}{the right end of the curve; by default the 0.99 quantile.}
  \item{n}{the number of points on the curve.}
  \item{add}{logical; add the curve to the current plot.}
  \item{log}{\code{""}, or \code{"x"}, \code{"y"}, \code{"xy"} for
    logarithmic axes (a logarithmic time axis starts at the 0.001
    quantile, with points evenly spaced in log time).}
  \item{xlab, ylab, main}{labels, as in \code{\link{plot}}.}
  \item{...}{passed to \code{\link{print}} for \code{print}, to
    \code{\link{format}} for \code{format}, to \code{\link{qcox}} for
    \code{quantile} (\code{lower.tail}, \code{log.p}, \code{method}) and to
    the drawing functions for \code{plot}.}
}
\details{
  The object keeps the phases in the order given. Its stopping probability
  \code{prob[k]} is the probability that the process ends right after
  phase \code{k}; it is not an initial vector (see \code{\link{Coxian}}).
  The fit of \code{\link{fitcox}} holds its Coxian in the canonical form,
  with the rates in decreasing order, and \code{as_coxian(fit)} (or
  \code{coxian(fit)}) returns it.
  \code{\link{coxian_from_phasetype}} also returns that form.

  \code{summary} gives the number of phases, the mean, the variance, the
  coefficient of variation and the median (by \code{\link{qcox}}). The
  variance is the sum of non-negative terms
  \eqn{E[Var(T \mid K)] + Var(E[T \mid K])}{E[Var(T | K)] + Var(E[T | K])}
  over the number \eqn{K} of phases passed. It does not cancel as
  \eqn{E[T^2] - E[T]^2} does when the coefficient of variation is small.
}
\value{
  \code{coxian} and \code{as_coxian}: an object of class \code{"coxian"}, a
  list with the numeric vectors \code{prob} and \code{rate}.
  \code{summary}: an object of class \code{"summary.coxian"} with
  \code{phases}, \code{prob}, \code{rate}, \code{mean}, \code{variance},
  \code{cv} and \code{median}. \code{mean}: the mean (\code{median},
  \code{\link{median.coxian}}, the median). \code{quantile}: the
  quantiles, named by the probabilities as in
  \code{\link[stats]{quantile}}. \code{format}: a one-line character
  string. \code{as.list}: \code{list(prob, rate)}. \code{print} and
  \code{plot} return \code{x} invisibly.
}
\seealso{
  \code{\link{dcox}}, \code{\link{mgfcox}}, \code{\link{as_phasetype}},
  \code{\link{fitcox}}.
}
\examples{
x <- coxian(c(0.2, 0.3, 0.5), c(3, 1, 2))
x
summary(x)
quantile(x, c(0.05, 0.95))
dcox(1, x)
plot(x, type = "hazard")
}
\keyword{distribution}
