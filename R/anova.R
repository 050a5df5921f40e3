# anova.R: likelihood ratio tests between fits of nested sizes.

# A Coxian of k phases is one of k + 1 with a phase the chain never
# reaches, so fits of several sizes to one data set are nested. The table
# compares each with the one before it in the order of their degrees of
# freedom. With one multi-size fit, its table of sizes is compared.
anova.coxfit <- function(object, ...) {
  more <- list(...)
  # A covariate-free formula fit against regression fits of the same rows.
  if (any(vapply(more, inherits, NA, what = "coxreg")))
    return(anova.coxreg(object, ...))
  if (length(more) && !all(vapply(more, inherits, NA, what = "coxfit")))
    stop("anova compares fits of fitcox: every argument must be one", call. = FALSE)
  if (inherits(object, "coxfit_dist") ||
      any(vapply(more, inherits, NA, what = "coxfit_dist")))
    stop("fits of fitcox_dist have no likelihood of data to compare", call. = FALSE)
  if (!length(more)) {
    if (is.null(object$table))
      stop("anova needs two fits or more, or a fit of several sizes (fitcox(x, pn = c(...)))",
           call. = FALSE)
    rows <- object$table[c("pn", "df", "logLik")]
    names(rows)[3L] <- "loglik"
  } else {
    fits <- c(list(object), more)
    same <- vapply(fits, function(f) identical(f$data, object$data), NA)
    if (!all(same))
      stop("the fits are not of the same data: likelihood ratios compare fits of one data set",
           call. = FALSE)
    rows <- data.frame(pn = vapply(fits, function(f) f$pn, 0L),
                       df = vapply(fits, function(f) as.integer(f$df), 0L),
                       loglik = vapply(fits, function(f) f$loglik, 0))
    rows <- rows[order(rows$df), , drop = FALSE]
    if (anyDuplicated(rows$df))
      stop("the fits must be of different sizes", call. = FALSE)
  }
  k <- nrow(rows)
  lr <- c(NA, 2 * diff(rows$loglik))
  ddf <- c(NA, diff(rows$df))
  table <- data.frame(pn = rows$pn, df = rows$df, logLik = rows$loglik,
                      AIC = -2 * rows$loglik + 2 * rows$df,
                      LR = lr, `LR df` = ddf,
                      `Pr(>Chisq)` = stats::pchisq(pmax(lr, 0), ddf, lower.tail = FALSE),
                      check.names = FALSE)
  structure(table, class = c("anova", "data.frame"),
            heading = c("Likelihood ratio tests of Coxian fits of nested sizes\n",
                        paste0("Each size against the next smaller one, which lies on the boundary of the larger\n",
                               "(a probability 0, equal rates, a rate not identified): the chi-squared reference\n",
                               "is approximate there, conservative or close to nominal (see ?anova.coxfit).\n")))
}
