\name{predict.coxfit}
\alias{predict.coxfit}
\title{Predictions from a Coxian Fit, with Standard Errors and Intervals}
\description{
  The survival function, distribution function, density, hazard,
  cumulative hazard, quantiles or mean of a fitted Coxian distribution,
  with standard errors by the delta method and intervals by the delta
  method, the profile likelihood or the bootstrap, pointwise or as
  simultaneous bands over the times.
}
\usage{
\method{predict}{coxfit}(object, newdata = NULL,
        type = c("survival", "cdf", "density", "hazard", "cumhaz",
                 "quantile", "mean"),
        times = NULL, p = NULL, se.fit = FALSE, level = 0.95,
        interval = c("none", "delta", "bootstrap", "profile"), boot = NULL,
        band = c("pointwise", "simultaneous"),
        boot_type = c("percentile", "bca", "t"), held = c("fixed", "freed"),
        \dots)
}
\arguments{
  \item{object}{a fit of \code{\link{fitcox}}.}
  \item{newdata}{\code{NULL}, or a data frame with a column \code{time}
    (or \code{p} for \code{type = "quantile"}) in place of \code{times}
    (or \code{p}).}
  \item{type}{the quantity: \code{"survival"} \eqn{S(t)}, \code{"cdf"}
    \eqn{F(t)}, \code{"density"} \eqn{f(t)}, \code{"hazard"} \eqn{h(t)},
    \code{"cumhaz"} \eqn{H(t) = -\log S(t)}, \code{"quantile"} (at
    probabilities \code{p}) or \code{"mean"}.}
  \item{times}{non-negative finite times; by default the distinct times of
    the fit's data.}
  \item{p}{probabilities strictly between 0 and 1 for \code{type =
    "quantile"}; by default the quartiles.}
  \item{se.fit}{whether to give the standard error of each value (by the
    delta method, or the standard deviation of the refits' values for
    \code{interval = "bootstrap"}).}
  \item{level}{the confidence level of the intervals.}
  \item{interval}{\code{"none"}, \code{"delta"} (from the normal
    approximation of the estimates), \code{"bootstrap"} (percentiles of
    the refits in \code{boot}) or \code{"profile"} (the range of the
    quantity over the parameters whose log-likelihood is within
    \code{qchisq(level, 1) / 2} of the maximum; pointwise only); a
    \code{boot} given with \code{interval = "none"} means
    \code{"bootstrap"}.}
  \item{boot}{the refits of \code{\link{boot_coxfit}}, for \code{interval
    = "bootstrap"}.}
  \item{band}{\code{"pointwise"} intervals, or a \code{"simultaneous"}
    band over all of \code{times} (not for quantiles or the mean).}
  \item{boot_type}{the kind of bootstrap interval: \code{"percentile"},
    \code{"bca"} (bias-corrected and accelerated) or \code{"t"}
    (studentized); BCa and studentized intervals are pointwise.}
  \item{held}{\code{"fixed"}: parameters that the fit holds at a bound
    count as known in the delta method; \code{"freed"}: the delta method
    uses the information of the fit with them freed (see Details).}
  \item{\dots}{not used.}
}
\details{
  \strong{Derivatives.} The standard errors are \eqn{\sqrt{g^\top V g}}{sqrt(g' V g)}
  with \eqn{V} = \code{vcov(object)} and \eqn{g} the gradient of the
  quantity in \code{prob} and \code{rate}. As \code{vcov} is the image of
  the covariance of the free parameters (the probabilities without the
  largest, which is one minus their sum, and the rates), this is the delta
  method's variance in the free parameters exactly; parameters that the fit
  holds at a bound (\code{NA} in \code{vcov}) count as fixed. The gradient
  is exact: the density \eqn{f = \sum_k p_k g_k}{f = sum_k prob[k] g_k} is
  linear in the stopping probabilities, with \eqn{g_k} the density of the
  chain that stops after phase \eqn{k}, and as the derivative of
  \eqn{\lambda/(s + \lambda)}{rate/(s + rate)} in the rate is
  \eqn{(L - L^2)/\lambda}{(L - L^2)/rate},
  \deqn{\frac{\partial f}{\partial \lambda_j} = \frac{1}{\lambda_j}\Big(\sum_{k \ge j} p_k g_k - R_j f^{+j}\Big),}{d f / d rate[j] = (sum_{k >= j} prob[k] g_k - R_j f^{+j}) / rate[j],}
  with \eqn{R_j} the probability of reaching phase \eqn{j} and
  \eqn{f^{+j}} the density of the chain from there with phase \eqn{j}
  doubled; the same holds for \eqn{F} and \eqn{S}. All these chains are
  evaluated in one call of the exact engine over all the times, on the log
  scale and as ratios to the fit's own value, so that the derivatives keep
  their digits in both tails (those of \eqn{F} come from the lower tail
  where \eqn{F < 1/2} and from \eqn{S} beyond). A quantile's derivative
  follows from \eqn{F(q) = p}: \eqn{\partial q = -\partial F(q) / f(q)}{dq = -dF(q) / f(q)};
  the mean's is \eqn{\sum_{i \le k} 1/\lambda_i}{sum_{i <= k} 1/rate[i]}
  in \code{prob[k]} and \eqn{-R_j/\lambda_j^2}{-R_j / rate[j]^2} in
  \code{rate[j]}. With 8 phases, 1000 times take about 15 ms.

  \strong{Intervals.} Delta intervals are formed on a scale that keeps
  them in range and transformed back: the log scale for the density,
  hazard, cumulative hazard, quantiles and mean, and the complementary
  log-log scale \eqn{\log H(t) = \log(-\log S(t))}{log H(t) = log(-log S(t))}
  for \eqn{S} and \eqn{F = 1 - S}, so that their limits lie in
  \eqn{[0, 1]}. The standard errors are those of the quantity itself. At
  time 0, where \eqn{S = 1} whatever the parameters, the interval is the
  point. Where the fit's information is not positive definite
  (\code{vcov} all \code{NA}) there are no delta-method standard errors:
  they and the intervals are \code{NA}, with a warning.

  \strong{Parameters at a bound.} A fit may end on the boundary of the
  parameters: a stopping probability at 0 (a phase that no one leaves the
  chain after), or a last rate at the fitter's lower bound. By default
  (\code{held = "fixed"}) the delta method takes such a parameter as known,
  as \code{vcov} does. With \code{held = "freed"} it uses instead the inverse
  of the observed information over all identified directions at the fit,
  the held ones included, as if the estimate lay inside the parameter space
  (the Wald interval with the unrestricted information at a boundary
  estimate; the information is the central difference of the exact
  gradient, one-sided inwards in a probability at 0). Where that
  information is not positive definite, as it is when the likelihood
  still rises across the bound, \code{vcov} is used as it is. The
  intervals that account for the boundary without a quadratic
  approximation are the profile intervals.

  \strong{Bootstrap intervals} are formed from the refits that did not
  fail. \code{boot_type = "percentile"}: the percentiles (\code{quantile}
  type 7) of the quantity over the refits. \code{"bca"}: the percentiles
  at the levels \eqn{\Phi(z_0 + (z_0 + z_\alpha)/(1 - a(z_0 + z_\alpha)))}{pnorm(z0 + (z0 + z) / (1 - a (z0 + z)))},
  with the bias correction \eqn{z_0}{z0} the normal quantile of the share
  of refits below the estimate (ties counted half, the share kept within
  half a refit of 0 and 1) and the acceleration
  \eqn{a = \sum_i w_i L_i^3 / (6 (\sum_i w_i L_i^2)^{3/2})}{a = sum w L^3 / (6 (sum w L^2)^(3/2))}
  from the empirical influence \eqn{L_i = s_i^\top V g}{L_i = s_i' V g} of
  each row of the data (centred), \eqn{s_i}{s_i} the gradient of the row's
  log-likelihood term at the fit (its score), \eqn{V} = \code{vcov(object)}
  and \eqn{g} the gradient of the quantity: the infinitesimal jackknife,
  without refits (\eqn{a = 0}, the bias-corrected interval, where the fit
  has no covariance). \code{"t"}: the studentized interval on the scale of the
  delta intervals, \eqn{u - t_{1-\alpha}\,\mathrm{se}(u)}{u - t[1 - alpha] se(u)} to
  \eqn{u - t_\alpha\,\mathrm{se}(u)}{u - t[alpha] se(u)}, with \eqn{t} the
  quantiles over the refits of \eqn{(u_r - u)/\mathrm{se}_r}{(u_r - u) / se_r},
  each refit's standard error by the delta method from its own covariance
  (kept by \code{\link{boot_coxfit}}); refits without a covariance are left
  out, and the number used is the attribute \code{"replicates"}. It needs
  the fit's covariance.

  \strong{Profile intervals.} The interval of a quantity \eqn{u} is
  \eqn{\{u(\theta): 2(\hat\ell - \ell(\theta)) \le \chi^2_{1}(\mathrm{level})\}}{{u(theta): 2 (max loglik - loglik(theta)) <= qchisq(level, 1)}}
  over all the fit's parameters, on the same transformed scale as the
  delta intervals. Its ends are maxima of \eqn{\ell(\theta) + \mu
  u(\theta)}{loglik(theta) + mu u(theta)} over the fitter's free
  parameters, by the exact log-likelihood and the exact gradients of both
  terms, at the \eqn{\mu}{mu} of either sign where the log-likelihood has
  dropped by \code{qchisq(level, 1) / 2} (the search starts from the
  normal approximation's \eqn{\mu = z / \mathrm{se}(u)}{mu = z / se(u)}).
  They follow the likelihood where it is far from quadratic, as it is in
  small samples that hardly tell a size from the next smaller one, and
  they need no covariance. Each end costs some ten maximisations: a few
  tenths of a second a point for small fits. Where a maximum is found
  above the fit's own log-likelihood, the fit was not at the maximum, and
  a warning says so.

  \strong{Bands.} A simultaneous band is the estimate's transformed value
  plus and minus \eqn{c} standard errors, with \eqn{c} the \code{level}
  quantile of \eqn{\max_t |Z_t|}{max_t |Z_t|} over the times (a sup-t band):
  for the delta method with \eqn{Z_t} the standardised linear
  approximation at 10000 draws from the normal approximation of the
  estimates (from a random number stream of its own: the band is the same
  at every call, and the session's random numbers are left as they were);
  for the bootstrap with the refits' standardised deviations (standard
  deviations of the refits on the transformed scale). The critical value is
  the attribute \code{"critical"}.
}
\section{Coverage}{
  Coverage of 95 \% intervals, measured by simulation
  (\code{tools/coverage.R} in the package's sources, run as
  \code{taskset -c 0-5 Rscript tools/coverage.R 500 199 6 500 1}: 500
  samples of \eqn{n = 200} for each model and data, each fitted with the
  true number of phases; every bootstrap interval from 199 refits of its
  own sample, nonparametric and parametric; censored: by independent
  exponential times, about 25 \% of the times; \eqn{t_1, t_2}{t1, t2} the
  true lower and upper quartiles). The Monte Carlo standard error of a
  coverage near 0.95 is 0.0097 (from 0.008 to 0.015 over the table).
  Values outside 0.93--0.97 are in italics. Every fit had a covariance and
  every interval was formed.
  \tabular{lllccc}{
    model \tab data \tab interval \tab median \tab \eqn{S(t_1)}{S(t1)} \tab \eqn{S(t_2)}{S(t2)} \cr
    (a) \tab complete \tab delta \tab \emph{0.902} \tab \emph{0.892} \tab 0.944 \cr
    (a) \tab complete \tab profile \tab \emph{0.914} \tab \emph{0.916} \tab 0.946 \cr
    (a) \tab complete \tab percentile \tab \emph{0.910} \tab \emph{0.904} \tab \emph{0.924} \cr
    (a) \tab complete \tab BCa \tab \emph{0.892} \tab \emph{0.886} \tab 0.930 \cr
    (a) \tab complete \tab studentized \tab \emph{0.888} \tab \emph{0.896} \tab 0.944 \cr
    (a) \tab complete \tab parametric percentile \tab \emph{0.898} \tab \emph{0.898} \tab 0.936 \cr
    (a) \tab complete \tab parametric BCa \tab \emph{0.884} \tab \emph{0.888} \tab \emph{0.926} \cr
    (a) \tab complete \tab parametric studentized \tab \emph{0.898} \tab \emph{0.886} \tab 0.932 \cr
    (a) \tab censored \tab delta \tab 0.940 \tab \emph{0.884} \tab 0.964 \cr
    (a) \tab censored \tab profile \tab 0.944 \tab \emph{0.900} \tab 0.964 \cr
    (a) \tab censored \tab percentile \tab 0.934 \tab \emph{0.898} \tab 0.944 \cr
    (a) \tab censored \tab BCa \tab \emph{0.924} \tab \emph{0.876} \tab 0.948 \cr
    (a) \tab censored \tab studentized \tab \emph{0.924} \tab \emph{0.880} \tab 0.954 \cr
    (a) \tab censored \tab parametric percentile \tab 0.942 \tab \emph{0.890} \tab 0.944 \cr
    (a) \tab censored \tab parametric BCa \tab \emph{0.920} \tab \emph{0.876} \tab 0.954 \cr
    (a) \tab censored \tab parametric studentized \tab 0.930 \tab \emph{0.886} \tab 0.958 \cr
    (b) \tab complete \tab delta \tab 0.948 \tab 0.944 \tab 0.958 \cr
    (b) \tab complete \tab profile \tab 0.946 \tab 0.942 \tab 0.960 \cr
    (b) \tab complete \tab percentile \tab 0.946 \tab 0.930 \tab 0.930 \cr
    (b) \tab complete \tab BCa \tab 0.932 \tab 0.940 \tab 0.934 \cr
    (b) \tab complete \tab studentized \tab 0.952 \tab 0.932 \tab 0.944 \cr
    (b) \tab complete \tab parametric percentile \tab 0.944 \tab 0.938 \tab 0.938 \cr
    (b) \tab complete \tab parametric BCa \tab 0.932 \tab 0.936 \tab 0.942 \cr
    (b) \tab complete \tab parametric studentized \tab 0.946 \tab 0.936 \tab 0.944 \cr
    (b) \tab censored \tab delta \tab 0.962 \tab 0.944 \tab 0.962 \cr
    (b) \tab censored \tab profile \tab 0.952 \tab 0.948 \tab 0.960 \cr
    (b) \tab censored \tab percentile \tab 0.954 \tab 0.944 \tab 0.954 \cr
    (b) \tab censored \tab BCa \tab 0.936 \tab 0.942 \tab 0.954 \cr
    (b) \tab censored \tab studentized \tab 0.966 \tab 0.944 \tab 0.944 \cr
    (b) \tab censored \tab parametric percentile \tab 0.960 \tab 0.942 \tab 0.942 \cr
    (b) \tab censored \tab parametric BCa \tab 0.948 \tab 0.940 \tab 0.956 \cr
    (b) \tab censored \tab parametric studentized \tab 0.952 \tab 0.944 \tab 0.960 \cr
    (c) \tab complete \tab delta \tab 0.960 \tab 0.944 \tab 0.954 \cr
    (c) \tab complete \tab profile \tab 0.960 \tab 0.948 \tab 0.952 \cr
    (c) \tab complete \tab percentile \tab 0.946 \tab 0.938 \tab 0.944 \cr
    (c) \tab complete \tab BCa \tab 0.942 \tab \emph{0.928} \tab 0.938 \cr
    (c) \tab complete \tab studentized \tab 0.946 \tab \emph{0.926} \tab 0.950 \cr
    (c) \tab complete \tab parametric percentile \tab 0.950 \tab 0.942 \tab 0.944 \cr
    (c) \tab complete \tab parametric BCa \tab 0.938 \tab 0.934 \tab 0.938 \cr
    (c) \tab complete \tab parametric studentized \tab 0.950 \tab 0.938 \tab 0.936 \cr
    (c) \tab censored \tab delta \tab 0.936 \tab 0.946 \tab 0.952 \cr
    (c) \tab censored \tab profile \tab 0.942 \tab 0.946 \tab 0.952 \cr
    (c) \tab censored \tab percentile \tab \emph{0.922} \tab 0.932 \tab 0.932 \cr
    (c) \tab censored \tab BCa \tab \emph{0.926} \tab \emph{0.922} \tab 0.946 \cr
    (c) \tab censored \tab studentized \tab 0.936 \tab 0.930 \tab 0.946 \cr
    (c) \tab censored \tab parametric percentile \tab \emph{0.922} \tab \emph{0.920} \tab 0.934 \cr
    (c) \tab censored \tab parametric BCa \tab \emph{0.922} \tab \emph{0.924} \tab 0.940 \cr
    (c) \tab censored \tab parametric studentized \tab 0.930 \tab 0.930 \tab 0.946 \cr
  }
  (a) Coxian(2), \code{prob = c(0.4, 0.6)}, \code{rate = c(3, 0.7)}; (b)
  Coxian(2), \code{prob = c(0.3, 0.7)}, \code{rate = c(10, 0.5)}; (c)
  Coxian(3), \code{prob = c(0.5, 0.3, 0.2)}, \code{rate = c(8, 2, 0.4)}.
  "percentile", "BCa" and "studentized" are the \code{boot_type}s of
  nonparametric refits, "parametric" those of parametric refits.

  In (b) and (c) the delta and profile intervals cover within 0.93--0.97
  everywhere, and so do the studentized bootstrap intervals but for
  \eqn{S(t_1)}{S(t1)} of (c) complete (0.926). The percentile intervals
  fall short for the median of (c) censored (0.922), where the studentized
  ones reach 0.936, but the studentized intervals are not better
  elsewhere. BCa intervals are closer to 0.95 than the percentile ones in
  some cells (\eqn{S(t_2)}{S(t2)} of (b) complete, 0.934 against 0.930,
  and of (c) censored, 0.946 against 0.932) and farther in others
  (\eqn{S(t_1)}{S(t1)} of (c), 0.928 and 0.922 against 0.938 and 0.932, and
  throughout (a)). The parametric bootstrap covers as the nonparametric
  one does, within about one Monte Carlo standard error. As no other type
  is better on the whole, the percentile interval stays the default.

  No interval reaches 0.93 for \eqn{S(t_1)}{S(t1)} in (a), which 200 times
  hardly tell from an exponential. Of its 500 complete samples, 113 have a
  fit less than 2 log-likelihood units above the exponential's; they cover
  \eqn{S(t_1)}{S(t1)} at 0.77 (delta), 0.82 (profile) and 0.77--0.80
  (bootstrap), and 168 censored samples at 0.80--0.85: the likelihood is
  far from quadratic along the way from the exponential to the fit, and
  every interval is too narrow. A further 12 complete and 21 censored
  samples end with the first stopping probability at 0 (a short delay
  before an exponential phase): samples with few early times, whose
  estimates of \eqn{S(t_1)}{S(t1)} (0.77--0.83 against 0.75) lie above
  the truth by more than the intervals' half-width (about 0.03), so that
  none of the 12 and at most 6 of the 21 is covered by any of the
  intervals. Freeing the held probability (\code{held = "freed"}) changes
  nothing here: in 30 of these 33 fits the likelihood still rises across
  the bound, the freed information is not positive definite, and
  \code{vcov} is used as it is; over all the samples of the table the
  freed delta intervals cover as the delta intervals do, but for
  \eqn{S(t_2)}{S(t2)} of (c) censored (0.954 against 0.952).
}
\value{
  A data frame with a column \code{time} (or \code{p}), \code{estimate},
  with \code{se.fit} the standard error \code{se}, and with an interval
  \code{lower} and \code{upper}; attributes \code{type}, \code{level},
  \code{interval}, \code{band}, for bootstrap intervals
  \code{boot_type} and \code{replicates} (the refits used) and, for a
  simultaneous band, \code{critical}.
}
\seealso{
  \code{\link{fitcox}}, \code{\link{confint.coxfit}} for the parameters,
  \code{\link{boot_coxfit}} for the refits.
}
\examples{
set.seed(1)
x <- rcox(200, c(0.4, 0.6), c(3, 0.7))
fit <- fitcox(x, 2)
## The median with its standard error and a 95 \% interval.
predict(fit, type = "quantile", p = 0.5, se.fit = TRUE, interval = "delta")
## Survival at two times, and a simultaneous band for the hazard.
predict(fit, times = c(0.5, 2), interval = "delta")
## The same from the profile likelihood.
predict(fit, times = c(0.5, 2), interval = "profile")
band <- predict(fit, type = "hazard", times = seq(0.05, 4, by = 0.05),
                interval = "delta", band = "simultaneous")
attr(band, "critical")
## Bootstrap percentile, BCa and studentized intervals from 100 refits.
b <- boot_coxfit(fit, R = 100, seed = 1)
predict(fit, type = "quantile", p = 0.5, interval = "bootstrap", boot = b)
predict(fit, type = "quantile", p = 0.5, interval = "bootstrap", boot = b,
        boot_type = "bca")
predict(fit, type = "quantile", p = 0.5, interval = "bootstrap", boot = b,
        boot_type = "t")
}
\keyword{models}
\keyword{survival}
