\name{boot_coxfit}
\alias{boot_coxfit}
\alias{coxboot}
\alias{print.coxboot}
\title{Bootstrap Refits of a Coxian Fit}
\description{
  Refits a fit of \code{\link{fitcox}} to resampled or simulated data, on
  reproducible parallel random number streams, for bootstrap intervals of
  what the fit implies (\code{\link{predict.coxfit}}).
}
\usage{
boot_coxfit(fit, R = 200, type = c("nonparametric", "parametric"), cores = 1,
            seed = NULL, control = list())

\method{print}{coxboot}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{fit}{a fit of \code{\link{fitcox}}.}
  \item{R}{the number of refits.}
  \item{type}{\code{"nonparametric"}: the rows of the data resampled;
    \code{"parametric"}: times drawn from the fit, censored by times drawn
    from the estimated censoring distribution.}
  \item{cores}{processes to run the refits on (forked on Unix, a socket
    cluster elsewhere).}
  \item{seed}{the seed of the random number streams; \code{NULL} draws one
    from the session's generator.}
  \item{control}{a control list of \code{\link{fitcox}} for the refits
    (\code{maxit} 200 by default).}
  \item{x}{the result of \code{boot_coxfit}.}
  \item{digits}{significant digits to print.}
  \item{\dots}{passed to \code{print}.}
}
\details{
  \strong{Streams.} Refit \eqn{r} draws its data from the \eqn{r}-th of a
  sequence of \code{"L'Ecuyer-CMRG"} streams that starts at \code{seed}
  (\code{\link[parallel]{nextRNGStream}}), so the refits are the same for
  any number of \code{cores}. With a \code{seed}, the session's generator
  (its kind and state) is left as it was; without one, the streams' seed is
  one draw of the session's generator, which moves on by that draw.

  \strong{Resamples.} With whole weights (frequencies) a nonparametric
  resample draws as many individuals as the weights sum to, so a row's new
  weight is its count in a multinomial draw; with fractional weights it
  draws as many rows as there are, each keeping its weight. Left-truncated,
  left- and interval-censored rows are resampled as they are. The
  parametric bootstrap takes exact and right-censored times only: each
  individual's time is drawn from the fit and its censoring time from the
  Kaplan-Meier estimate of the censoring distribution (the censored rows
  as events), with no censoring beyond the last censoring time.

  \strong{Refits.} Each refit starts at the fit (\code{fit$prob},
  \code{fit$rate}) with the same number of phases and runs the fitter's
  optimiser to convergence from there (quasi-Newton, then Newton's method,
  with the boundary tests of \code{fitcox}), without the search over
  starts, and its covariance is formed as \code{fitcox} forms a fit's:
  about 2 ms a refit for 200 times and 2 phases, 7 ms for 3. A
  refit that fails (a resample on which the likelihood has no maximum) has
  \code{NA} parameters and is left out of the intervals.
}
\value{
  An object of class \code{"coxboot"}, a list with
  \item{prob, rate}{\code{R} by \code{pn} matrices of the refits' Coxians
    in canonical form;}
  \item{loglik, converged}{the refits' log-likelihoods and whether each
    converged;}
  \item{vcov}{an \code{R} by \code{(2 pn)^2} matrix, each row a refit's
    covariance (as \code{vcov} of a fit, by columns), for studentized
    intervals;}
  \item{failed, type, R, seed}{the number of refits that failed, the
    type, the number of refits and the seed;}
  \item{fit, pn, call}{the fit's parameters and log-likelihood, the number
    of phases and the call.}
  \code{print} shows the counts and the bootstrap standard errors of the
  parameters.
}
\section{Coverage}{
  See \code{\link{predict.coxfit}}.
}
\seealso{
  \code{\link{predict.coxfit}}, \code{\link{confint.coxfit}}.
}
\examples{
set.seed(1)
fit <- fitcox(rcox(200, c(0.4, 0.6), c(3, 0.7)), 2)
b <- boot_coxfit(fit, R = 100, seed = 42)
b
predict(fit, times = c(0.5, 2), interval = "bootstrap", boot = b)
}
\keyword{models}
