\name{anova.coxfit}
\alias{anova.coxfit}
\title{Likelihood Ratio Tests between Coxian Fits of Nested Sizes}
\description{
  Compares fits of \code{\link{fitcox}} of different numbers of phases to
  one data set by likelihood ratio tests, each size against the next
  smaller one.
}
\usage{
\method{anova}{coxfit}(object, \dots)
}
\arguments{
  \item{object}{a fit of \code{\link{fitcox}}; alone, a fit of several
    sizes (\code{fitcox(x, pn = 1:4)}), whose table of sizes is compared.}
  \item{\dots}{further fits of the same data (the same times, censoring and
    weights), in any order: they are sorted by their degrees of freedom.}
}
\details{
  A Coxian of \eqn{k} phases is one of \eqn{k + 1} phases whose last phase
  is never reached, so the sizes are nested, and twice the difference of
  the log-likelihoods is referred to the chi-squared distribution with the
  difference of the degrees of freedom (2 a phase).

  \strong{The reference is approximate.} The smaller size sits on the
  boundary of the larger one's parameter space (a stopping probability
  of 1 before the extra phase, or equal rates), where the rate of the
  unreached phase is not identified: the conditions under which the
  statistic is asymptotically chi-squared do not hold. On the boundary
  alone the chi-squared reference is conservative (the statistic is then a
  mixture of chi-squared variables of fewer degrees of freedom), and the
  unidentified rate works the other way. By simulation (the 5\% test): 3
  phases against Coxian(2) data (prob 0.3, 0.7, rates 4, 0.8) rejected
  2.4\% of 500 samples of 200, conservative; 2 phases against exponential
  data rejected 5.5\% of 1000 samples of 200 and 5.6\% of 1000 samples of
  1000, close to nominal.
  AIC (also in the table) does not rest on that reference.
}
\value{
  An object of class \code{c("anova", "data.frame")} with columns
  \code{pn}, \code{df}, \code{logLik}, \code{AIC}, \code{LR} (twice the
  gain in log-likelihood over the row before), \code{LR df} and
  \code{Pr(>Chisq)}, and a heading that says the reference is approximate.
}
\seealso{
  \code{\link{fitcox}}, \code{\link{fit_size}}, \code{\link[stats]{AIC}}.
}
\examples{
set.seed(1)
x <- rcox(300, c(0.3, 0.7), c(4, 0.8))
anova(fitcox(x, 1), fitcox(x, 2), fitcox(x, 3))
anova(fitcox(x, 1:3))  # the same, from one fit of three sizes
}
\keyword{models}
\keyword{htest}
