# fit-maxima.R: the best log-likelihood of Coxian fits found by a long run
# from many random starts, independent of fitcox's own choice of starts:
# the reference maxima that the fitter's tests must reach.
#
#   Rscript tools/fit-maxima.R [starts]      (the tests use 200)
#
# For each data set and size of the table below, `starts` random Coxians
# (rates log-uniform over four orders of magnitude around the data's scale,
# stopping probabilities uniform on the simplex; seeded) are each run to
# convergence by the fitter's optimiser; the best log-likelihood (by the
# exact engine, on the data's time scale) is printed beside fitcox's with
# its default control.
suppressPackageStartupMessages(library(sorvane))
args <- commandArgs(TRUE)
nstarts <- if (length(args)) as.integer(args[1]) else 200L

datasets <- function() {
  set.seed(20270102)
  list(
    pareto = list(x = (1 - runif(300))^(-1 / 1.5)),
    lognormal = list(x = rlnorm(300, 0, 2)),
    mixture = list(x = c(rexp(180, 1), rgamma(120, 20, 4))),
    coxian4 = list(x = rcox(300, c(0.2, 0.1, 0.3, 0.4), c(5, 3, 2, 1))),
    censored = local({
      t <- rweibull(300, 0.7, 2)
      c <- rexp(300, 0.2)
      list(x = pmin(t, c), censored = c < t)
    })
  )
}

best_random <- function(d, pn, nstarts, seed) {
  set.seed(seed)
  ctl <- sorvane:::fit_control(list(), NULL)
  best <- -Inf
  for (i in seq_len(nstarts)) {
    rate <- exp(runif(pn, log(0.05), log(20)))
    prob <- -log(runif(pn))
    prob <- prob / sum(prob)
    s <- sorvane:::start_coxian(prob, rate)
    f <- tryCatch(sorvane:::fit_finish(d, sorvane:::fit_run(d, s$prob, s$rate, 10L, ctl), ctl),
                  error = function(e) NULL)
    if (!is.null(f)) {
      ll <- sorvane:::fit_loglik(d, f$prob, f$rate, stepped = FALSE)
      if (is.finite(ll) && ll > best)
        best <- ll
    }
  }
  best - d$events * log(d$scale)
}

for (name in names(datasets())) {
  ds <- datasets()[[name]]
  d <- sorvane:::fit_data(ds$x, NULL, ds$censored, NULL)
  d$threads <- 1L
  for (pn in 2:5) {
    default <- suppressWarnings(fitcox(ds$x, pn, censored = ds$censored))$loglik
    random <- best_random(d, pn, nstarts, 1000 + pn)
    cat(sprintf("%-10s pn %d  fitcox %.6f  random starts (%d) %.6f  gap %.3g\n",
                name, pn, default, nstarts, random, random - default))
  }
}
