\name{residuals.coxfit}
\alias{residuals.coxfit}
\title{Cox-Snell and Martingale Residuals of a Coxian Fit}
\description{
  Residuals of the rows of a fit's data: the Cox-Snell residual, the fitted
  cumulative hazard at the row's time, and the martingale residual.
}
\usage{
\method{residuals}{coxfit}(object, type = c("cox-snell", "martingale"), \dots)
}
\arguments{
  \item{object}{a fit of \code{\link{fitcox}} to exact, right-censored or
    left-truncated times.}
  \item{type}{the residual.}
  \item{\dots}{not used.}
}
\details{
  The Cox-Snell residual of a row with time \eqn{t} is \eqn{r = H(t)}, with
  \eqn{H} the fitted cumulative hazard (\code{\link{Hcox}}), and
  \eqn{H(t) - H(e)} for a row that enters at \eqn{e > 0} (left
  truncation). Under a correct model the residuals are a sample of the
  standard exponential distribution, right-censored where the times are
  (for truncated rows, by the exponential's lack of memory): a
  Kaplan-Meier estimate of the residuals close to \eqn{e^{-r}} supports
  the fit. The martingale residual is \eqn{\delta - r}, with \eqn{\delta}
  1 for an observed time and 0 for a censored one; for a fit of one phase
  their weighted sum is 0.

  There is one residual for each row of the data as the fit holds them
  (rows of weight 0 were left out), in their order; the weights are in
  \code{object$data$weights}. Left- and interval-censored rows have no
  residual of this kind (an error).
}
\value{
  A numeric vector. For \code{"cox-snell"} it has the attribute
  \code{"status"}: 1 where the residual is observed, 0 where it is
  right-censored.
}
\seealso{
  \code{\link{fitcox}}, \code{\link{plot.coxfit}}.
}
\examples{
if (requireNamespace("survival", quietly = TRUE)) {
  veteran <- survival::veteran
  fit <- fitcox(survival::Surv(veteran$time, veteran$status), 2)
  r <- residuals(fit)
  km <- survival::survfit(survival::Surv(r, attr(r, "status")) ~ 1)
  plot(km, log = "y", conf.int = FALSE, xlab = "Cox-Snell residual")
  curve(exp(-x), add = TRUE, col = 2)
  summary(residuals(fit, type = "martingale"))
}
}
\keyword{models}
