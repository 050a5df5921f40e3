\name{simulate.coxfit}
\alias{simulate.coxfit}
\title{Samples from a Fitted Coxian}
\description{
  Draws new samples of the size of a fit's data from the fitted Coxian
  distribution, as \code{\link[stats]{simulate}} does for models.
}
\usage{
\method{simulate}{coxfit}(object, nsim = 1, seed = NULL, \dots)
}
\arguments{
  \item{object}{a fit of \code{\link{fitcox}}.}
  \item{nsim}{the number of samples.}
  \item{seed}{\code{NULL}, or a seed for \code{\link{set.seed}}: the
    samples are then drawn from it and the caller's random number stream
    is restored afterwards.}
  \item{\dots}{not used.}
}
\details{
  Each sample has one time for each row of the fit's data (rows of weight 0
  were left out when fitting), drawn by \code{\link{rcox}} from the fitted
  Coxian. The samples are of the event times alone: censoring and
  truncation of the data are not reproduced, and the rows' weights are not
  applied (they stay in \code{object$data$weights}).
}
\value{
  A data frame of \code{nsim} columns \code{sim_1}, \code{sim_2}, \dots,
  with attribute \code{"seed"}: the state of the generator before the draws
  when \code{seed} is \code{NULL} (\code{.Random.seed}), otherwise
  \code{seed} with attribute \code{"kind"}, the generator's kinds
  (\code{RNGkind()}), as in \code{\link[stats]{simulate}}.
}
\seealso{
  \code{\link{rcox}}, \code{\link{fitcox}}.
}
\examples{
set.seed(1)
fit <- fitcox(rcox(200, c(0.3, 0.7), c(4, 0.8)), 2)
sims <- simulate(fit, nsim = 5, seed = 42)
dim(sims)
## Refits of the simulated samples: a parametric look at the spread of the
## median.
sapply(sims[1:3], function(x) median(fitcox(x, 2)))
}
\keyword{datagen}
