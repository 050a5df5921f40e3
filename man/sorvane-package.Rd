\name{sorvane-package}
\alias{sorvane-package}
\alias{sorvane}
\docType{package}
\title{Coxian Distributions with a Precision Bound}
\description{
  Density, distribution function, quantile function, random generation and
  moments of Coxian distributions: chains of exponential phases, where the
  process ends right after phase \eqn{k} with probability \code{prob[k]}.
}
\details{
  \code{\link{dcox}}, \code{\link{pcox}}, \code{\link{qcox}} and
  \code{\link{rcox}} follow the conventions of \code{\link{dexp}} and its
  family; \code{\link{mcox}} gives raw moments.

  The density and distribution function come from a native library that
  pulls the rates apart within a small budget, so that the closed form for
  sums of exponentials with distinct rates applies, and evaluates the
  resulting weighted sum of exponentials in extended precision. A bound on
  the decimal digits that this needs decides whether a call may proceed:
  when double precision does not suffice, the call fails with the library's
  message instead of returning digits that cancellation has eaten. See
  \code{\link{Coxian}} for when that happens, how accurate the values are,
  and what to do.

  R reaches the library through one routine, \code{sorvane_sorvane}, found by
  name (\code{.Call("sorvane_sorvane", P, PACKAGE = "sorvane")}); its
  parameter vector is described in the package's README. The R functions
  build that vector, check their arguments first, answer the boundaries of
  the support themselves, and turn the library's console messages into
  ordinary R errors.
}
\seealso{\code{\link{Coxian}}, \code{\link{mcox}}}
\examples{
dcox(1, prob = c(0.5, 0.5), rate = c(1, 3))
}
\keyword{package}
\keyword{distribution}
