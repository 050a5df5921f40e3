\name{flexsurv_coxian}
\alias{flexsurv_coxian}
\alias{dcoxian}
\alias{pcoxian}
\alias{qcoxian}
\alias{rcoxian}
\alias{hcoxian}
\alias{Hcoxian}
\alias{mean_coxian}
\alias{rmst_coxian}
\title{Coxian Distributions in flexsurv's Regression Models}
\description{
  \code{flexsurv_coxian(pn)} describes the Coxian distribution of
  \code{pn} phases (see \code{\link{Coxian}}) as a custom distribution for
  \code{flexsurv::flexsurvreg(dist = )}, so that covariates can be put on
  any of its parameters and the fits used wherever flexsurv's fits are.
  The functions \code{dcoxian}, \code{pcoxian} and their siblings are the
  Coxian's density, distribution function and so on in those parameters;
  flexsurv finds them by name once the package is attached.
}
\usage{
flexsurv_coxian(pn)

dcoxian(x, mean = 1, \dots, log = FALSE)
pcoxian(q, mean = 1, \dots, lower.tail = TRUE, log.p = FALSE)
qcoxian(p, mean = 1, \dots, lower.tail = TRUE, log.p = FALSE)
rcoxian(n, mean = 1, \dots)
hcoxian(x, mean = 1, \dots, log = FALSE)
Hcoxian(x, mean = 1, \dots, log = FALSE)
mean_coxian(mean = 1, \dots)
rmst_coxian(t, mean = 1, \dots, start = 0)
}
\arguments{
  \item{pn}{the number of phases, a whole number from 1 to 64.}
  \item{x, q, t}{vector of quantiles (times).}
  \item{p}{vector of probabilities.}
  \item{n}{number of draws; a vector stands for its length.}
  \item{mean}{the mean of the distribution, positive.}
  \item{\dots}{the shape parameters, by name: \code{ratio1} to
    \code{ratio<pn-1>} and \code{stop1} to \code{stop<pn-1>} (none for
    one phase, the exponential distribution). \code{ratio<k>} is the rate
    of phase \eqn{k} over that of phase \eqn{k + 1}, positive;
    \code{stop<k>} is the probability of leaving the chain after phase
    \eqn{k} once it is reached, in [0, 1].}
  \item{log, log.p}{logical; if \code{TRUE}, values (or probabilities)
    are given as their logarithms.}
  \item{lower.tail}{logical; if \code{TRUE}, probabilities are
    \eqn{P[T \le x]}, otherwise \eqn{P[T > x]}.}
  \item{start}{the time from which the restricted mean is taken: the mean
    of \eqn{\min(T, t) - start} given \eqn{T > start}.}
}
\details{
  The parameters of \code{pn} phases are \code{mean},
  \code{ratio1}, \dots, \code{ratio<pn-1>}, \code{stop1}, \dots,
  \code{stop<pn-1>}. The stopping probabilities of the chain are
  \eqn{prob_k = stop_k \prod_{i < k} (1 - stop_i)} with
  \eqn{stop_{pn} = 1}, the rates are in the proportions the ratios give,
  and their common factor is set so that the distribution has the given
  mean. Every value of the parameters is a Coxian; the ratios need not be
  at least 1 (the phases need not be in the order of decreasing rates), so
  several values can describe the same distribution.

  flexsurv estimates the mean and the ratios on the log scale and the
  stopping probabilities on the logit scale. The mean is the location
  parameter, on which \code{flexsurvreg} puts the covariates of the
  formula: with \eqn{\log(mean) = \beta_0 + x'\beta} every rate is
  multiplied by \eqn{\exp(-x'\beta)}, an accelerated failure time model
  \eqn{T = T_0 \exp(x'\beta)}, whose coefficients are those of
  \code{fitcox(formula, model = "aft")}. Covariates on the shape go through
  flexsurv's \code{anc} argument, for example \code{anc = list(stop1 = ~
  x)}. The starting values are the parameters of \code{\link{fitcox}}'s fit
  without covariates to the response and the weights of the model (with
  every kind of censoring and truncation flexsurv passes), with the
  stopping probabilities kept within \code{1e-6} of 0 and 1; as a
  component of \code{flexsurv::flexsurvmix}, the fit of the times of that
  component's events.

  The functions are vectorised over the points and every parameter: each
  element of the recycled parameter vectors is one Coxian, and the points
  are recycled against them; elements that differ in their mean only (as
  with covariates on the mean) are one Coxian on their own time scales,
  evaluated once. They evaluate by the exact method of
  \code{\link{dcox}}, \code{\link{pcox}}, \code{\link{qcox}},
  \code{\link{hcox}} and \code{\link{Hcox}}, on the log scale where asked.
  Parameters outside their ranges give \code{NaN} with a warning, missing
  ones \code{NA}. \code{mean_coxian} is the mean itself;
  \code{rmst_coxian} sums the mean times spent in the phases, each times
  the probability that the chain entered there ends within
  \eqn{(start, t]}: a sum of non-negative terms, without numerical
  integration.
}
\value{
  \code{flexsurv_coxian} returns a list with elements \code{name}
  (\code{"coxian"}), \code{pars}, \code{location} (\code{"mean"}),
  \code{transforms}, \code{inv.transforms} and \code{inits}, as flexsurv
  documents for custom distributions; it does not need flexsurv. The
  other functions return numeric vectors as long as the longest of their
  arguments (\code{n} draws for \code{rcoxian}).
}
\seealso{
  \code{\link{fitcox}} for maximum likelihood fits of Coxians, with or
  without covariates; \code{\link{Coxian}} for the parameters
  \code{prob} and \code{rate}.
}
\examples{
dcoxian(c(0.5, 1, 2), mean = 1.5, ratio1 = 4, stop1 = 0.3)
# The same Coxian by its stopping probabilities and rates: the rates are
# 4 and 1 times a factor that makes the mean 1.5.
m0 <- mcox(1, c(0.3, 0.7), c(4, 1))
dcox(c(0.5, 1, 2), c(0.3, 0.7), c(4, 1) * m0 / 1.5)

if (requireNamespace("flexsurv", quietly = TRUE) &&
    requireNamespace("survival", quietly = TRUE)) {
  set.seed(1)
  d <- data.frame(trt = rep(0:1, each = 150))
  t <- rcox(300, c(0.3, 0.7), c(4, 0.8)) * exp(0.5 * d$trt)
  cens <- rexp(300, 0.3)
  d$time <- pmin(t, cens)
  d$status <- as.numeric(t <= cens)
  fit <- flexsurv::flexsurvreg(survival::Surv(time, status) ~ trt, data = d,
                               dist = flexsurv_coxian(2))
  fit
}
}
\keyword{distribution}
\keyword{survival}
