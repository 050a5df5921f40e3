# methods.R: a fit used as the distribution it estimates.

mean.coxfit <- function(x, ...) mean(as_coxian(x), ...)

quantile.coxfit <- function(x, ...) quantile(as_coxian(x), ...)

median.coxian <- function(x, na.rm = FALSE, ...) qcox(0.5, x$prob, x$rate)

median.coxfit <- function(x, na.rm = FALSE, ...) median(as_coxian(x))
