\name{coxreg}
\alias{coxreg}
\alias{coef.coxreg}
\alias{vcov.coxreg}
\alias{logLik.coxreg}
\alias{nobs.coxreg}
\alias{print.coxreg}
\alias{summary.coxreg}
\alias{print.summary.coxreg}
\alias{confint.coxreg}
\alias{anova.coxreg}
\alias{predict.coxreg}
\alias{plot.coxreg}
\alias{as_coxian.coxreg}
\alias{residuals.coxreg}
\alias{simulate.coxreg}
\alias{coxreg_coxian}
\title{Coxian Regression: Accelerated Failure Time and Proportional Hazards}
\description{
  \code{fitcox} with a formula fits a Coxian baseline distribution and
  regression coefficients jointly by maximum likelihood, with covariates on
  the time scale (accelerated failure time) or on the hazard (proportional
  hazards), for right-, left- and interval-censored, left-truncated and
  weighted data:
  \preformatted{fitcox(Surv(time, status) ~ age + trt, data = , pn = ,
       model = c("aft", "ph"), weights = , subset = , na.action = ,
       control = list())}
  The methods below give the coefficients, their covariance and tests,
  predictions for covariate rows with standard errors, and plots.
}
\usage{
\method{coef}{coxreg}(object, \dots)
\method{vcov}{coxreg}(object, \dots)
\method{logLik}{coxreg}(object, \dots)
\method{nobs}{coxreg}(object, \dots)
\method{print}{coxreg}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{coxreg}(object, \dots)
\method{print}{summary.coxreg}(x, digits = max(3L, getOption("digits") - 3L),
      signif.stars = getOption("show.signif.stars"), \dots)
\method{confint}{coxreg}(object, parm, level = 0.95, \dots)
\method{anova}{coxreg}(object, \dots)
\method{predict}{coxreg}(object, newdata = NULL,
        type = c("lp", "survival", "quantile", "hazard", "density", "mean"),
        times = NULL, p = 0.5, se.fit = FALSE, na.action = stats::na.pass, \dots)
\method{plot}{coxreg}(x, newdata = NULL, group = NULL, n = 201L, col = NULL, lty = 1,
     main = NULL, xlab = "time", ylab = "survival", legend = TRUE, \dots)
\method{as_coxian}{coxreg}(x, \dots)
\method{residuals}{coxreg}(object, \dots)
\method{simulate}{coxreg}(object, nsim = 1, seed = NULL, \dots)
coxreg_coxian(fit, newdata)
}
\arguments{
  \item{object, x, fit}{a regression fit, of class \code{"coxreg"}; for
    \code{anova}, further fits in \code{\dots}.}
  \item{newdata}{a data frame of covariate rows (the variables of the
    formula's right-hand side, offsets included); \code{NULL} for the rows
    of the fit (\code{predict}) or, for \code{plot}, every combination of
    levels where all covariates are factors, otherwise one row of medians
    and most frequent levels.}
  \item{type}{\code{"lp"} the linear predictor \eqn{x'\beta} (plus the
    offset); \code{"survival"}, \code{"hazard"}, \code{"density"} at
    \code{times}; \code{"quantile"} at probabilities \code{p};
    \code{"mean"}.}
  \item{times}{non-negative finite times, for the survival, hazard and
    density.}
  \item{p}{probabilities strictly between 0 and 1, for the quantiles.}
  \item{se.fit}{also give delta-method standard errors.}
  \item{na.action}{for \code{predict}, the handling of rows of
    \code{newdata} with \code{NA} (by default kept, with \code{NA}
    predictions).}
  \item{parm, level}{the coefficients (names or positions) and the level
    of the Wald intervals.}
  \item{group}{for \code{plot}: the groups of the fitted rows whose
    Kaplan-Meier (or, for left- and interval-censored rows, Turnbull)
    curves are drawn: the name of a variable of the model frame, or a
    vector with a value for each row of the data; by default the
    combinations of levels drawn, or all rows together.}
  \item{n}{points of the time grid of the fitted curves.}
  \item{col, lty, main, xlab, ylab, legend}{graphical settings; \code{legend}
    labels the fitted curves by their covariate rows.}
  \item{digits, signif.stars}{printing.}
  \item{nsim, seed}{not used: simulation is refused.}
  \item{\dots}{further arguments: other fits for \code{anova}, graphical
    parameters for \code{plot}.}
}
\details{
  \strong{Models.} With \eqn{\eta = x'\beta} (plus any \code{offset()}
  terms) and a baseline Coxian \eqn{T_0} with survival \eqn{S_0}:
  \describe{
    \item{\code{"aft"}}{\eqn{T = T_0 e^{\eta}}: every rate of the baseline
      is multiplied by \eqn{e^{-\eta}}, and a covariate row's distribution
      is itself a Coxian (\code{coxreg_coxian}). \eqn{e^{\beta_j}} is the
      factor on the times of a unit of covariate \eqn{j}.}
    \item{\code{"ph"}}{\eqn{S(t \mid x) = S_0(t)^{e^{\eta}}}, the hazard
      \eqn{e^{\eta} h_0(t)}. \eqn{e^{\beta_j}} is a hazard ratio. A row's
      distribution is not a Coxian unless the baseline has one phase;
      every quantity is formed from \eqn{\log S_0} and \eqn{\log h_0} of the
      exact engine, so that no term underflows or cancels:
      \eqn{\log(1 - S_0^c)} of a left-censored row as
      \code{log(-expm1(c * log S0))}, the probability of an interval as
      \eqn{S_0(a)^c (1 - (S_0(b)/S_0(a))^c)} with the ratio from the
      baseline's interval probability without cancellation.}
  }
  The covariates come from \code{\link{model.frame}} and
  \code{\link{model.matrix}} (factors, interactions, \code{offset()});
  the intercept column is dropped, as the baseline's rates carry the scale.
  \strong{The baseline is the distribution at covariates 0} (and offset
  0), the reference levels of factors: \code{fit$prob}, \code{fit$rate}
  on the time scale of the data. For \code{"aft"} the model does not
  depend on where the covariates have their origin (shifting a covariate
  only rescales the baseline); for \code{"ph"} with more than one phase
  it does, since a power of a Coxian is not a Coxian: \eqn{S_0} is a
  Coxian at covariates 0, so centre continuous covariates at a value of
  interest (\code{I(age - 60)}) to make the baseline a Coxian there.
  With one phase both models are exponential regression (the
  \code{"ph"} coefficients are the \code{"aft"} ones negated). A formula
  with no covariates (\code{Surv(t, s) ~ 1}) gives an ordinary fit of
  class \code{"coxfit"}.

  \strong{Fitting.} The log-likelihood has the terms of
  \code{\link{fitcox}}'s data model, row by row, and its gradient is exact:
  for \code{"aft"}, the terms are the baseline's at the times
  \eqn{t e^{-\eta}}, and their derivative in \eqn{\eta} is minus the rates
  dotted with the derivative in the rates (the Coxian is homogeneous in
  rates and inverse time); for \code{"ph"}, the derivatives of
  \eqn{\log f_0} and \eqn{\log S_0} weighted by the terms' values. The
  covariates are centred and scaled internally and the baseline's rates
  are carried at the centre, so that the coefficients and the baseline's
  scale are nearly uncorrelated. The fit starts from the covariate-free
  fit of the same size with coefficients 0, with the coefficients of the
  one-phase fit, and from the covariate-free fit of the times brought to
  the centre by those coefficients (and by \code{survival::survreg}'s
  Weibull coefficients where that package is there); the best of these
  after a short run are run to convergence (quasi-Newton, then Newton's
  method on the Hessian from differences of the exact gradient). A fit is
  \code{converged} only where the largest derivative of the mean
  log-likelihood in a free parameter not held at a bound is below
  \code{control$gradtol}. \code{control} takes the entries of
  \code{\link{fitcox}}'s; a regression fit takes one \code{pn} and no
  \code{start} or \code{cluster}.

  \strong{Covariance.} \code{vcov} is the inverse of the observed
  information, by central differences of the exact gradient, over the
  coefficients and the baseline's \code{prob} and \code{rate} (named
  \code{prob1}, \dots, \code{rate1}, \dots), with the conventions of
  \code{\link{fitcox}} for probabilities at 0 and unreachable phases
  (\code{NA} rows). \code{summary} gives Wald tests of the coefficients.

  \strong{Predictions.} \code{predict} gives, for each row of
  \code{newdata}, the quantity at each time (or probability): a vector
  for one time, otherwise a matrix with a row for each covariate row; with
  \code{se.fit = TRUE} a list of \code{fit} and \code{se.fit}. Standard
  errors are by the delta method through \code{vcov}, with the exact
  derivatives of \code{\link{predict.coxfit}} for the baseline's
  parameters. For \code{"ph"} the mean is the integral of
  \eqn{S_0(t)^{e^\eta}} (\code{\link{integrate}}).

  \strong{Tests.} \code{anova} compares nested fits of the same rows
  (also with the covariate-free fit \code{fitcox(Surv(...) ~ 1, ...)}) by
  likelihood ratios, each against the one before it in order of degrees
  of freedom. \code{AIC} and \code{BIC} apply through \code{logLik}.
}
\value{
  A regression fit is a list of class \code{c("coxreg", "coxfit")} with
  \item{coefficients}{\eqn{\beta}, named by the model matrix's columns;}
  \item{prob, rate}{the baseline Coxian at covariates 0, in canonical
    form (rates decreasing), on the time scale of the data;}
  \item{loglik, df, nobs}{the log-likelihood, its degrees of freedom (the
    coefficients and \code{2 * pn - 1}) and the sum of the weights;}
  \item{vcov}{the covariance over the coefficients, \code{prob} and
    \code{rate};}
  \item{converged, message, iterations}{the convergence test;}
  \item{model, pn, call, formula, terms, xlevels, contrasts}{the model,
    the size and what \code{predict} needs for new rows;}
  \item{y, weights, x, offset, frame, na.action, linear.predictors}{the
    response, the weights, the model matrix (without the intercept), the
    offset and the model frame of the rows, the rows left out, and
    \eqn{\eta} of each row.}
  \code{coxreg_coxian} gives the \code{"coxian"} object of a covariate row
  (a list of them for several rows): the baseline's rates times
  \eqn{e^{-\eta}} for \code{"aft"}, and for \code{"ph"} with one phase the
  rate times \eqn{e^{\eta}}; for \code{"ph"} with more phases it is an
  error. \code{plot} returns, invisibly, the rows drawn, the time grid and
  the fitted survival curves. \code{as_coxian}, \code{mean},
  \code{residuals} and \code{simulate} of a regression fit are errors
  that point to \code{coxreg_coxian} and \code{predict}.
}
\seealso{
  \code{\link{fitcox}}, \code{\link{predict.coxfit}},
  \code{\link{anova.coxfit}}.
}
\examples{
if (requireNamespace("survival", quietly = TRUE)) {
  library(survival)
  set.seed(1)
  n <- 300
  d <- data.frame(age = rnorm(n, 60, 8), trt = factor(sample(c("A", "B"), n, TRUE)))
  t0 <- rcox(n, c(0.3, 0.7), c(4, 1))
  t <- t0 * exp(0.03 * (d$age - 60) - 0.5 * (d$trt == "B"))
  cens <- rexp(n, 0.3)
  d$time <- pmin(t, cens)
  d$status <- as.numeric(t <= cens)
  fit <- fitcox(Surv(time, status) ~ I(age - 60) + trt, data = d, pn = 2)
  summary(fit)
  new <- data.frame(age = c(50, 70), trt = c("A", "B"))
  predict(fit, new, type = "survival", times = c(0.5, 1, 2), se.fit = TRUE)
  predict(fit, new, type = "quantile", p = 0.5)
  coxreg_coxian(fit, new[1, ])
  ph <- fitcox(Surv(time, status) ~ I(age - 60) + trt, data = d, pn = 2, model = "ph")
  exp(coef(ph))   # hazard ratios
  fit0 <- fitcox(Surv(time, status) ~ trt, data = d, pn = 2)
  anova(fit0, fit)
  plot(fit, new)
}
}
\keyword{models}
\keyword{survival}
\keyword{regression}
