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
\title{Fitting Coxian Distributions by Maximum Likelihood}
\description{
  Fits a Coxian distribution (see \code{\link{Coxian}}) with a given number
  of phases, or the best of several numbers by AIC, to positive times that
  may be right-, left- or interval-censored, left-truncated and weighted,
  or to counts in bins.
}
\usage{
fitcox(x, pn, weights = NULL, censored = NULL, start = NULL, control = list(),
       cluster = NULL, data = NULL, model = c("aft", "ph"), subset = NULL,
       na.action = NULL)

\method{coef}{coxfit}(object, \dots)
\method{vcov}{coxfit}(object, \dots)
\method{logLik}{coxfit}(object, \dots)
\method{nobs}{coxfit}(object, \dots)
\method{print}{coxfit}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{coxfit}(object, \dots)
}
\arguments{
  \item{x}{the times, positive and finite where they are observed
    exactly; or a \code{survival::Surv} object of type \code{"right"}
    (\code{Surv(time, event)}), \code{"left"} (\code{Surv(time, event,
    type = "left")}, event 0 for a time known only to be at most
    \code{time}), \code{"interval"} (\code{Surv(time, time2, event, type =
    "interval")}, event 0 right-, 1 exact, 2 left-, 3 interval-censored in
    \code{(time, time2]}), \code{"interval2"} (\code{Surv(L, R, type =
    "interval2")}: exact where \code{L == R}, left-censored at \code{R}
    where \code{L} is \code{NA} or 0, right-censored at \code{L} where
    \code{R} is \code{NA} or \code{Inf}) or \code{"counting"}
    (\code{Surv(start, stop, event)}: left truncation, the time seen only
    because it exceeded \code{start}; 0 for none). For the methods, a fit
    of class \code{"coxfit"}.

    Or a two-sided formula, \code{Surv(time, status) ~ covariates} (any of
    the \code{Surv} types above) or \code{times ~ covariates}, for a
    regression fit: see \code{\link{coxreg}}. A formula without covariates
    (\code{Surv(time, status) ~ 1}) gives the ordinary fit of the times.}
  \item{pn}{the number of phases, or a vector of them (for example
    \code{1:4}): every size is fitted and the one with the smallest AIC is
    returned, with the table of all.}
  \item{weights}{case weights: non-negative finite numbers, frequencies
    (a weight of 2 is the row repeated, counts of binned data) or
    fractional weights (a weight of 0.5 is half the row's log-likelihood
    term); \code{NULL} for weights 1. Rows of weight 0 are left out before
    anything else about them is read (their times may be \code{NA}). The
    weights may sum to anything up to the largest double.}
  \item{censored}{for a numeric \code{x}, \code{TRUE} or 1 marks the
    right-censored times, \code{FALSE} or 0 the observed ones; \code{NULL}
    when none is censored.}
  \item{start}{a list with elements \code{prob} and \code{rate}, a Coxian
    of \code{pn} phases on the scale of \code{x} from which the fit also
    starts (in any order of its phases); a single \code{pn} only.}
  \item{control}{a list of: \code{maxit} (iterations of the optimiser for
    one start run to convergence, 500), \code{reltol} (relative change of
    the log-likelihood that ends a run, \code{1e-10}), \code{gradtol} (the
    largest derivative of the mean log-likelihood in a free parameter that
    counts as converged, \code{1e-5}), \code{starts} (distinct starts run
    to convergence for each size, 3; two more for a size asked for),
    \code{screen} (starts run for a few iterations after the screen, 8),
    \code{screen_iter} (those
    iterations, 10), \code{threads} (threads of the native log-likelihood;
    default \code{getOption("sorvane.threads")}, else the environment
    variable \env{OMP_NUM_THREADS}, else 1; see Details), \code{trace} (print the
    optimiser's progress).}
  \item{cluster}{\code{NULL}, or a cluster of package \pkg{parallel}
    (\code{parallel::makeCluster}) whose workers evaluate the
    log-likelihood: the data are cut into chunks of a fixed number of
    (merged) rows, sent to the workers once, and every evaluation sends
    only the Coxian; the chunks' values are added in their order, so the
    fit is the same, bit for bit, as in one process. The workers must be
    able to load \pkg{sorvane} (the same library path:
    \code{parallel::clusterCall(cl, .libPaths, .libPaths())}); they keep
    the chunks until the next fit on that cluster replaces them.}
  \item{data, subset, na.action}{with a formula: the data frame in which
    its variables (and \code{weights}) are found, a subset of its rows and
    the handling of rows with \code{NA}, as in \code{\link{model.frame}}
    (by default \code{getOption("na.action")}, usually leaving such rows
    out).}
  \item{model}{with a formula: \code{"aft"} (accelerated failure time,
    the default) or \code{"ph"} (proportional hazards); see
    \code{\link{coxreg}}.}
  \item{object}{a fit of class \code{"coxfit"}.}
  \item{digits}{significant digits to print.}
  \item{\dots}{further arguments passed to \code{print}.}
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

  \strong{Likelihood.} A row of weight \eqn{w} contributes
  \eqn{w \log f(t)} where its time \eqn{t} is observed,
  \eqn{w \log S(a)} where it is right-censored at \eqn{a},
  \eqn{w \log F(b)} where it is left-censored at \eqn{b} and
  \eqn{w \log(S(a) - S(b))} where it is censored in \eqn{(a, b]}, and a
  row with an entry time \eqn{e > 0} adds \eqn{-w \log S(e)}. The
  probability of an interval is formed without cancellation: from the
  upper tail where \eqn{S(b)/S(a) \le 1/2}, from the lower tail where
  \eqn{F(a)/F(b) \le 1/2}, and otherwise (a narrow interval in the body)
  as \eqn{\sum_j R_j q_j(a) F_j(b - a)}, with \eqn{R_j} the probability
  of reaching phase \eqn{j}, \eqn{q_j(a)} that of being in it at time
  \eqn{a} and \eqn{F_j} the distribution function of the Coxian of the
  phases from \eqn{j} on: a sum of non-negative terms. The optimiser (\code{\link{nlminb}}, a
  quasi-Newton method with bounds) runs on times divided by a power of 2
  near their mean (exactly, so that narrow intervals keep their widths),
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

  \strong{Starts.} Maximum likelihood fits of Coxians take a few typical
  shapes, and a local optimiser reaches a maximum only from a start of the
  right shape, so every size is started from many: a body of nearly equal
  fast phases that ends with a high probability followed by slow tail
  phases (heavy tails: bodies of several lengths, three body means, four
  tail probabilities); spread rates that each end the chain with some
  probability (close to a mixture of exponentials); mixtures of
  exponentials read off the data's quantiles; a head of fast phases for the
  lower part of the data followed by phases for a later mode (bimodal
  data); Erlang mixtures on nearly equal rates; the Coxian of \code{pn}
  phases closest to the first three moments
  (\code{\link{coxian_from_moments}}); 24 random Coxians, from a random
  number stream of their own (the caller's stream is left as it was, and
  the fit does not depend on it); and the three best fits of the size
  before, grown by fast phases in front, by phases split in two, by slower
  phases behind, by a longer body, and padded with unused phases. Every
  start is screened by its log-likelihood, the best \code{screen} are run
  \code{screen_iter} iterations, and the \code{starts} best distinct ones
  (at a size asked for, two more, among those within five units of
  log-likelihood of the best) are run to convergence; the best of those is
  the fit, ties going to the first, so the result is deterministic. On more than 3000 distinct points
  the screen and these runs work on coarse data (blocks of consecutive
  sorted points merged, about 1000 a group), and the best is then run to
  convergence on the data themselves.

  \strong{Sizes.} Each size asked for is fitted in full; a size is grown
  from the one before it, and sizes not asked for are fitted lightly on the
  way (two starts run to convergence, a quarter of \code{maxit} each) on the
  ladder 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, so that
  \code{fitcox(x, 64)} does not fit every smaller size in full. In a table
  of sizes the log-likelihood never decreases with \code{pn}: the fit of
  the size before, padded with unused phases, is itself run to convergence
  whenever the other starts end below it. With several sizes,
  \code{fitcox} warns when the smallest AIC is at the largest size tried.
  In interactive sessions a progress bar (package \pkg{cli}, where
  installed) shows the sizes done once a fit takes more than a few seconds.

  \strong{Convergence.} Each run is quasi-Newton first (in runs of at most
  60 iterations while they gain), then Newton's method with the Hessian
  from differences of the exact gradient, which crosses the narrow ridges
  that a quasi-Newton method creeps along. At a probability 0 or equal
  rates the first-order conditions are tested in the original parameters,
  and a run that fails them restarts off that boundary. A fit is
  \code{converged} only when the first-order conditions of a maximum hold
  at the reported point: the largest derivative of the mean log-likelihood
  in a free parameter that is not held at a bound of the parameter box (a
  probability 0, two equal rates) with its derivative pointing out of the
  box is below \code{gradtol}. Otherwise \code{fitcox} warns with that
  derivative and the reason: the iteration limit, or a ridge so flat that
  a fresh run gains nothing.

  \strong{Covariance.} \code{vcov} is the inverse of the observed
  information in \code{prob} without its largest element, and \code{rate}
  (on the scale of \code{x}), found by central differences of the exact
  gradient; the left-out probability is minus the sum of the others, so the
  matrix over all of \code{coef} is singular by construction. Rows of
  probabilities at 0 (below \code{1e-6}), of rates of phases that the
  process cannot reach and of a last rate at the fitter's lower bound (a
  phase that censored data let run almost for ever, as a cured fraction)
  are \code{NA}: those parameters sit on the boundary, where the
  information gives no standard error, and the others' covariance is that
  with them held. Where the information is still not positive definite,
  the parameter the data determine least (by its information on the log
  scale) is held as well, in turn, until it is; only where no parameter is
  left is every entry \code{NA}.

  \strong{Threads.} With \code{threads > 1} the doubled chains of the
  gradient run on that many threads (OpenMP); every sum runs over the times
  in one order, so the result is the same for every number of threads. At
  most the processors OpenMP sees and \env{OMP_THREAD_LIMIT} are used, at
  most 2 while the package is checked (\code{_R_CHECK_LIMIT_CORES_} set),
  and 1 in a process forked from the one that loaded the package (the
  workers of \code{parallel::mclapply} or of a fork cluster), where
  OpenMP's threads do not exist.

  \strong{Data.} The data are checked: exact times must be positive and
  finite, no time may be negative, censoring times must be finite, an
  interval must not end before it starts and an entry time must come
  before its exit; \code{NA} is an error that counts the rows. Data in
  which every time is right-censored, or every time left-censored, have
  no maximum of the likelihood (an error); interval-censored data need no
  exact time. Tied times of one kind, and equal intervals, are merged
  into one row with the sum of their weights. With one phase and no left
  or interval censoring the fit is in closed form: the weight of the
  observed times over the time at risk (from entry to exit).

  \strong{Binned counts.} Counts of observations in bins are interval-
  censored data with the counts as weights:
  \code{fitcox(Surv(lo, hi, type = "interval2"), pn, weights = counts)},
  with \code{lo = 0} for a first bin from 0 (left-censored) and
  \code{hi = Inf} for an open last bin (right-censored). The cost depends
  on the number of bins, not of observations: \eqn{10^9} observations in
  \eqn{10^4} bins fit in seconds (with \eqn{10^9} observations the mean
  log-likelihood is very flat near its maximum; a smaller \code{gradtol}
  pins the estimates down). \code{\link{loglikcox}} gives the
  log-likelihood and its gradient for chunks of data held elsewhere.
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
  \item{sizes}{with several \code{pn}, the fitted Coxian of every size,
    which \code{\link{fit_size}} takes out as a fit of its own;}
  \item{data}{the times, censoring and weights, and (\code{surv}) the
    kind of data, the weight of each kind of row and, for data that are
    not only right-censored, the rows as intervals, for \code{print} and
    \code{plot}.}

  \code{coef} gives \code{prob1, ..., rate1, ...}; \code{logLik} the
  log-likelihood with attributes \code{df} and \code{nobs}, so that
  \code{AIC} and \code{BIC} apply; \code{summary} the estimates with their
  standard errors, the log-likelihood, AIC, BIC, the convergence and the
  mean, variance, coefficient of variation and median of the fitted
  distribution. \code{mean}, \code{median} and \code{quantile} of a fit
  are those of its Coxian (\code{\link{fit_size}}).
  \code{print} gives the weight of each kind of censored or truncated row.
  \code{\link[=plot.coxfit]{plot}} draws the fit over its data.
}
\seealso{
  \code{\link{Coxian}} for the distribution, \code{\link{rcox}} for
  simulation, \code{\link{plot.coxfit}}, \code{\link{fit_size}},
  \code{\link{coxreg}} for regression fits.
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

if (requireNamespace("survival", quietly = TRUE)) {
  ## Counts in bins of width 0.1, the last one open: interval-censored rows
  ## weighted by the counts (10^6 observations).
  breaks <- seq(0, 8, by = 0.1)
  counts <- round(1e6 * diff(c(pcox(breaks, c(0.3, 0.7), c(3, 0.6)), 1)))
  lo <- breaks
  hi <- c(breaks[-1], Inf)
  binned <- fitcox(survival::Surv(lo, hi, type = "interval2"), 2, weights = counts)
  print(binned)

  ## Delayed entry: each time seen only because it exceeded its entry.
  set.seed(2)
  entry <- runif(200, 0, 1)
  time <- entry + rcox(200, c(0.4, 0.6), c(4, 1))
  status <- rbinom(200, 1, 0.8)
  fitcox(survival::Surv(entry, time, status), 1)
}
}
\keyword{distribution}
\keyword{models}
