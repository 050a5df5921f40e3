\name{plot.coxfit}
\alias{plot.coxfit}
\title{A Fitted Coxian Drawn over its Data}
\description{
  Draws a fit of \code{\link{fitcox}} over a nonparametric estimate from
  its data: curves (density, distribution function, survival, hazard,
  cumulative hazard), or Q-Q and P-P plots against the fitted
  distribution.
}
\usage{
\method{plot}{coxfit}(x, type = c("density", "cdf", "survival", "hazard", "cumhaz", "qq", "pp"),
     log = "", ci = FALSE, breaks = NULL, level = 0.95, n = 401L, main = NULL,
     xlab = NULL, ylab = NULL, \dots)
}
\arguments{
  \item{x}{a fit of class \code{"coxfit"}.}
  \item{type}{what to draw (see Details). By default the density for
    complete data and the survival function for censored or truncated
    data.}
  \item{log}{\code{""}, \code{"x"}, \code{"y"} or \code{"xy"}: the axes
    drawn on a log scale, as in \code{\link{plot.default}}. With a
    logarithmic time axis the fitted curve is drawn on points evenly spaced
    in log time and the histogram has log-spaced breaks, and
    \code{"density"} shows the density of log time, \eqn{t f(t)}, over the
    data's mass per unit of log time: the view for heavy tails and for
    bodies and tails far apart.}
  \item{ci}{logical: draw pointwise bands around the fitted curve, from
    \code{predict(x, type, times, level = level, interval = "delta")}
    where the package provides that method (a warning otherwise; no bands
    for \code{"qq"} and \code{"pp"}).}
  \item{breaks}{for \code{"density"} and \code{"hazard"}: \code{NULL} for a
    number of bins by Sturges' rule (on the rows, or on the total weight
    where that is smaller), a number of bins, or a vector of break points.}
  \item{level}{the confidence level of the bands.}
  \item{n}{the number of points of the fitted curve.}
  \item{main, xlab, ylab}{titles; \code{NULL} for ones that say what is
    drawn.}
  \item{\dots}{passed to \code{\link{plot.default}}.}
}
\details{
  The nonparametric estimate of the survival function is the weighted
  empirical one for complete data, the Kaplan-Meier (product-limit)
  estimate for right-censored data, with delayed entry for left-truncated
  data, and the Turnbull estimate for left- and interval-censored data.
  The first two come from \code{survival::survfit} where the package
  \pkg{survival} is installed and are computed here otherwise; the Turnbull
  estimate needs \pkg{survival} (without it the fitted curve is drawn
  alone, with a warning). Weights may be fractional.

  \code{"survival"}, \code{"cdf"} and \code{"cumhaz"} draw the estimate
  \eqn{\hat S}, \eqn{1 - \hat S} and \eqn{-\log \hat S} as steps.
  \code{"density"} draws a histogram of the estimate's mass
  (\eqn{(\hat S(a) - \hat S(b)) / (b - a)} over a bin \eqn{(a, b]}: for
  complete data the weighted histogram; the mass beyond the last observed
  time of censored data is not shown), and \code{"hazard"} the actuarial
  hazard of each bin, \eqn{2 (\hat S(a) - \hat S(b)) / ((b - a)(\hat S(a) +
  \hat S(b)))}, leaving out bins where the estimate reaches 0 (on a log
  time axis its bins start where the estimate has 0.5\% of its mass: below
  that a bin holds a point or two). The fitted curve is drawn in red.

  \code{"qq"} plots the times where the estimate drops (the data's
  quantiles, at the middle of each drop) against the fitted quantiles at
  those probabilities; \code{"pp"} plots the estimate there against the
  fitted distribution function; both with the line \eqn{y = x}, and at
  most 2000 points.
}
\value{
  \code{x}, invisibly.
}
\seealso{
  \code{\link{fitcox}}, \code{\link[=plot.coxian]{plot}} for a Coxian
  alone.
}
\examples{
set.seed(1)
x <- c(rexp(300), rexp(100, 0.01))  # a heavy tail
fit <- fitcox(x, 3)
oldpar <- par(mfrow = c(2, 2))
plot(fit, log = "x")
plot(fit, type = "survival", log = "x")
plot(fit, type = "hazard", log = "x")
plot(fit, type = "qq")
par(oldpar)
if (requireNamespace("survival", quietly = TRUE)) {
  veteran <- survival::veteran
  vfit <- fitcox(survival::Surv(veteran$time, veteran$status), 2)
  plot(vfit, type = "cumhaz")
}
}
\keyword{hplot}
