\name{fitcox}
\alias{fitcox}
\alias{coxfit}
\alias{coef.coxfit}
\alias{vcov.coxfit}
\alias{logLik.coxfit}
\alias{nobs.coxfit}
\alias{print.coxfit}
\alias{summary.coxfit}
\alias{print.summary.coxfit}
\alias{plot.coxfit}
\title{Fitting Coxian Distributions by Maximum Likelihood}
\description{
  Fits a Coxian distribution (see \code{\link{Coxian}}) with a given number
  of phases, or the best of several numbers by AIC, to positive times that
  may be right-censored and weighted.
}
\usage{
fitcox(x, pn, weights = NULL, censored = NULL, start = NULL, control = list())

\method{coef}{coxfit}(object, \dots)
\method{vcov}{coxfit}(object, \dots)
\method{logLik}{coxfit}(object, \dots)
\method{nobs}{coxfit}(object, \dots)
\method{print}{coxfit}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{coxfit}(object, \dots)
\method{plot}{coxfit}(x, breaks = "Sturges", main = NULL, xlab = "time", \dots)
}
\arguments{
  \item{x}{the observed times, positive and finite; or a right-censored
    \code{survival::Surv} object (\code{Surv(time, event)}). For the
    methods, a fit of class \code{"coxfit"}.}
  \item{pn}{the number of phases, or a vector of them (for example
    \code{1:4}): every size is fitted and the one with the smallest AIC is
    returned, with the table of all.}
  \item{weights}{case weights, non-negative frequencies (a weight of 2 is
    the row repeated); \code{NULL} for weights 1.}
  \item{censored}{a logical vector marking the right-censored times, for a
    numeric \code{x}; \code{NULL} when none is censored.}
  \item{start}{a list with elements \code{prob} and \code{rate}, a Coxian
    of \code{pn} phases on the scale of \code{x} from which the fit also
    starts (in any order of its phases); a single \code{pn} only.}
  \item{control}{a list of: \code{maxit} (iterations of one run of the
    optimiser, 500), \code{reltol} (relative change of the log-likelihood
    that ends a run, \code{1e-10}), \code{gradtol} (the largest derivative
    of the mean log-likelihood in a free parameter that counts as
    converged, \code{1e-5}), \code{starts} (starting points refined for each
    size, 3), \code{threads} (threads of the native log-likelihood; default
    \code{getOption("sorvane.threads", 1)}), \code{trace} (print the
    optimiser's progress).}
  \item{object}{a fit of class \code{"coxfit"}.}
  \item{digits}{significant digits to print.}
  \item{breaks, main, xlab}{passed to the histogram and the plot.}
  \item{\dots}{further arguments passed to \code{print} or \code{plot}.}
}
\details{
  \strong{Canonical form.} One distribution has many Coxian
  representations: an exponential phase of rate \eqn{a} followed by one of
  rate \eqn{b > a} is the same as the two in the other order with the
  first stopping probability multiplied by \eqn{a/b} and the rest moved to
  the second, since \eqn{a/(a+s) = (a/b)\, b/(b+s) + (1 - a/b)\,
  ab/((a+s)(b+s))}{a/(a+s) = (a/b) b/(b+s) + (1 - a/b) ab/((a+s)(b+s))}.
  The move needs \eqn{a/b < 1}: a slower phase can always be put behind a
  faster one, never in front of it. So every Coxian, and every acyclic
  phase-type distribution, has a representation with its rates in
  \emph{decreasing} order, \code{rate[1] >= rate[2] >= ...}, with the
  process starting in phase 1 and the stopping probabilities \code{prob};
  read backwards, it is the chain entered in any phase (with probability
  \code{rev(prob)}) whose rates increase along it and that always leaves
  from its last phase. \code{fitcox} fits and reports this form, so that
  fits of one distribution print the same parameters.

  \strong{Likelihood.} Observed times contribute \eqn{w \log f(x)},
  censored times \eqn{w \log S(x)}. The optimiser (\code{\link{nlminb}}, a
  quasi-Newton method with bounds) runs on times divided by their mean,
  with \code{log(rate[pn])}, the increments of the log rates from one
  phase to the one before (at least 0) and the probabilities of stopping
  after each phase once it is reached (in [0, 1]) as free parameters: every
  point of that box is a Coxian in canonical form, and equal rates and
  probabilities 0, where fits often end, are its faces.
  The log-likelihood and its exact gradient come from
  native code: the derivative in a rate is the difference of the Coxian
  and of the Coxian with that phase doubled, over the rate; both are
  propagated from one sorted time to the next as a sum of non-negative
  terms (relative error near \code{1e-16} per step, whatever the rates;
  rates far apart are crossed by the exact evaluation of \code{dcox}). The
  reported log-likelihood is evaluated by the exact method of
  \code{\link{dcox}} and \code{\link{pcox}}.

  \strong{Starts.} The exponential fit is in closed form; a fit of
  \code{pn} phases starts from the two best fits of \code{pn - 1} phases
  grown by a fast phase in front (3 or 30 times the first rate), by a phase
  split in two, or by a slower phase behind, and from an Erlang mixture and
  a spread chain with mean 1; the \code{starts} most probable are run ten
  iterations and the best of them to convergence, in runs of at most 60
  iterations: quasi-Newton first, then, where that has not converged, with
  the Hessian from differences of the exact gradient. The best and the
  runner-up are what the next size grows from. At a probability 0 or
  equal rates the first-order conditions are tested in the original
  parameters, and a run that fails them restarts off that boundary. A fit
  is converged when the largest derivative of the mean
  log-likelihood in a free parameter that is not held at a bound is below
  \code{gradtol}, or when that derivative is below \code{100 * gradtol}
  and a fresh run of the optimiser raised the log-likelihood by less than
  \code{100 * reltol} relative (a flat ridge, common with many
  observations; the message says so); otherwise \code{fitcox} warns with
  the number of iterations, that derivative and the optimiser's message.

  \strong{Covariance.} \code{vcov} is the inverse of the observed
  information in \code{prob} without its largest element, and \code{rate}
  (on the scale of \code{x}), found by central differences of the exact
  gradient; the left-out probability is minus the sum of the others, so the
  matrix over all of \code{coef} is singular by construction. Rows of
  probabilities at 0 (below \code{1e-6}) and of rates of phases that the
  process cannot reach are \code{NA}: those parameters sit on the boundary,
  where the information gives no standard error. Where the information is
  not positive definite every entry is \code{NA}.

  \strong{Threads.} With \code{threads > 1} the doubled chains of the
  gradient run on that many threads (OpenMP); every sum runs over the times
  in one order, so the result is the same for every number of threads. While
  the package is checked (\code{_R_CHECK_LIMIT_CORES_} set) at most 2 are
  used.

  The data are checked: times must be positive and finite, \code{NA} is an
  error, and data that are all censored have no maximum of the likelihood
  (an error). Tied times are merged into one point with the sum of their
  weights.
}
\value{
  \code{fitcox} returns an object of class \code{"coxfit"}, a list with
  \item{prob, rate}{the fitted Coxian in canonical form, on the scale of
    \code{x}: usable as \code{dcox(x, fit$prob, fit$rate)} and by the rest
    of the family;}
  \item{loglik, df, nobs}{the log-likelihood, its degrees of freedom
    \code{2 * pn - 1} and the number of observations (the sum of the
    weights);}
  \item{pn, converged, iterations, message}{the number of phases, whether the
    fit converged, the iterations of the optimiser over all runs for this
    size, and a message;}
  \item{vcov}{the covariance of \code{coef} (see Details);}
  \item{call, table}{the call, and with several \code{pn} a data frame of
    \code{pn}, \code{logLik}, \code{df}, \code{AIC}, \code{BIC} and
    \code{converged} for each;}
  \item{data}{the times, censoring and weights, for \code{plot}.}

  \code{coef} gives \code{prob1, ..., rate1, ...}; \code{logLik} the
  log-likelihood with attributes \code{df} and \code{nobs}, so that
  \code{AIC} and \code{BIC} apply; \code{summary} the estimates with their
  standard errors, the log-likelihood, AIC, BIC and the convergence.
  \code{plot} draws the fitted density over a histogram of complete data,
  or the fitted survival function over the Kaplan-Meier estimate (package
  \pkg{survival}) when some times are censored.
}
\seealso{
  \code{\link{Coxian}} for the distribution, \code{\link{rcox}} for
  simulation.
}
\examples{
## Survival of lung cancer patients (veteran data set, 9 of 137 censored).
if (requireNamespace("survival", quietly = TRUE)) {
  veteran <- survival::veteran
  fit <- fitcox(survival::Surv(veteran$time, veteran$status), 1:3)
  fit
  summary(fit)
  AIC(fit)
  plot(fit)
  ## The fitted distribution in the family's functions: the median.
  qcox(0.5, fit$prob, fit$rate)
}

## Simulated complete data, with weights for repeated values.
set.seed(1)
x <- round(rcox(500, c(0.3, 0.7), c(5, 1)), 2) + 0.01
tab <- table(x)
fitcox(as.numeric(names(tab)), 2, weights = as.vector(tab))
}
\keyword{distribution}
\keyword{models}
