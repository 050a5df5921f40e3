# coxreg_methods.R: the methods of a Coxian regression fit (class
# c("coxreg", "coxfit")): coefficients, covariance, likelihood, printing,
# likelihood ratio tests, Wald intervals, and the Coxian of a covariate row.

coef.coxreg <- function(object, ...) object$coefficients

vcov.coxreg <- function(object, ...) object$vcov

logLik.coxreg <- function(object, ...)
  structure(object$loglik, df = object$df, nobs = object$nobs, class = "logLik")

nobs.coxreg <- function(object, ...) object$nobs

reg_model_name <- function(model)
  if (model == "aft") "accelerated failure time" else "proportional hazards"

# The coefficient table: estimate, exp(estimate), standard error, z, p.
reg_coef_table <- function(object) {
  b <- object$coefficients
  p <- length(b)
  se <- if (p) sqrt(pmax(diag(object$vcov)[seq_len(p)], 0)) else double()
  z <- b / se
  m <- cbind(coef = b, `exp(coef)` = exp(b), `se(coef)` = se, z = z,
             p = 2 * stats::pnorm(-abs(z)))
  rownames(m) <- names(b)
  m
}

reg_observations <- function(x) observations_line(x$nobs, x$counts)

# The first lines of a regression fit's print and summary: the model, the
# call, the observations and the rows left out.
reg_print_head <- function(x) {
  cat("Coxian regression, ", reg_model_name(x$model), ", baseline of ", x$pn,
      if (x$pn == 1L) " phase" else " phases", "\n", sep = "")
  cat("call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(reg_observations(x), "\n", sep = "")
  if (!is.null(x$na.action))
    cat(length(x$na.action), if (length(x$na.action) == 1L) " row" else " rows", " left out (",
        class(x$na.action), ")\n", sep = "")
  cat("\n")
}

print.coxreg <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  reg_print_head(x)
  if (length(x$coefficients)) {
    print_sig(reg_coef_table(x)[, 1:3, drop = FALSE], digits, ...)
    cat("\n")
  }
  cat("baseline (covariates 0):\n")
  m <- rbind(prob = x$prob, rate = x$rate)
  colnames(m) <- paste("phase", seq_len(x$pn))
  print_sig(m, digits, ...)
  cat("\nlog-likelihood ", format_sig(x$loglik, digits + 3L), " (df ", x$df, "), AIC ",
      format_sig(-2 * x$loglik + 2 * x$df, digits + 3L), "\n", sep = "")
  if (!x$converged)
    cat("\nwarning: ", x$message, "\n", sep = "")
  invisible(x)
}

summary.coxreg <- function(object, ...) {
  pn <- object$pn
  p <- length(object$coefficients)
  base <- cbind(Estimate = c(object$prob, object$rate),
                `Std. Error` = sqrt(pmax(diag(object$vcov)[p + seq_len(2L * pn)], 0)))
  rownames(base) <- c(paste0("prob", seq_len(pn)), paste0("rate", seq_len(pn)))
  structure(list(call = object$call, model = object$model, pn = pn,
                 coefficients = reg_coef_table(object), baseline = base,
                 loglik = object$loglik, df = object$df, nobs = object$nobs,
                 AIC = -2 * object$loglik + 2 * object$df,
                 BIC = -2 * object$loglik + log(object$nobs) * object$df,
                 converged = object$converged, message = object$message,
                 iterations = object$iterations, counts = object$counts,
                 na.action = object$na.action),
            class = "summary.coxreg")
}

print.summary.coxreg <- function(x, digits = max(3L, getOption("digits") - 3L),
                                 signif.stars = getOption("show.signif.stars"), ...) {
  reg_print_head(x)
  if (nrow(x$coefficients)) {
    stats::printCoefmat(x$coefficients, digits = digits, signif.stars = signif.stars,
                        P.values = TRUE, has.Pvalue = TRUE, cs.ind = c(1L, 3L), tst.ind = 4L, ...)
    cat("\n")
  }
  cat("baseline (covariates 0, canonical form: rates in decreasing order):\n")
  print_sig(x$baseline, digits, ...)
  cat("\nlog-likelihood ", format_sig(x$loglik, digits + 3L), " on ", x$df,
      " degrees of freedom, ", format(x$nobs), " observations\n", sep = "")
  cat("AIC ", format_sig(x$AIC, digits + 3L), ", BIC ", format_sig(x$BIC, digits + 3L),
      "\n", sep = "")
  cat(x$message, " (", x$iterations, " iterations)\n", sep = "")
  invisible(x)
}

# Wald intervals for the coefficients (parm: names or indices of them).
confint.coxreg <- function(object, parm, level = 0.95, ...) {
  b <- object$coefficients
  if (missing(parm))
    parm <- names(b)
  if (is.numeric(parm))
    parm <- names(b)[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% names(b)))
    stop("'parm' must name coefficients of the fit (or give their positions)", call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    stop("'level' must be a number between 0 and 1", call. = FALSE)
  se <- sqrt(pmax(diag(object$vcov)[parm], 0))
  z <- stats::qnorm(1 - (1 - level) / 2)
  out <- cbind(b[parm] - z * se, b[parm] + z * se)
  pct <- paste(format(100 * c((1 - level) / 2, 1 - (1 - level) / 2), trim = TRUE,
                      scientific = FALSE, digits = 3L), "%")
  dimnames(out) <- list(parm, pct)
  out
}

# Likelihood ratio tests between nested regression fits of one data set
# (a covariate-free fit of the same response, fitcox(Surv(...) ~ 1), may
# be among them): each against the one before it in the order of their
# degrees of freedom.
anova.coxreg <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L)
    stop("anova of a regression fit compares it with others: give two fits or more", call. = FALSE)
  ok <- vapply(fits, function(f) inherits(f, "coxreg") || (inherits(f, "coxfit") && !is.null(f$y)), NA)
  if (!all(ok))
    stop("anova compares fits of fitcox with a formula: every argument must be one", call. = FALSE)
  y0 <- reg_response_rows(object)
  same <- vapply(fits, function(f) identical(reg_response_rows(f), y0), NA)
  if (!all(same))
    stop("the fits are not of the same rows: likelihood ratios compare fits of one data set (check na.action and subset)",
         call. = FALSE)
  models <- unique(vapply(fits, function(f) if (inherits(f, "coxreg")) f$model else "none", ""))
  if (length(setdiff(models, "none")) > 1L)
    stop("the fits are of different models (\"aft\" and \"ph\"): they are not nested", call. = FALSE)
  vars <- lapply(fits, function(f) if (inherits(f, "coxreg")) names(f$coefficients) else character())
  rows <- data.frame(
    model = vapply(fits, function(f) paste(deparse(stats::formula(f$terms)[[3L]]), collapse = " "), ""),
    pn = vapply(fits, function(f) as.integer(f$pn), 0L),
    df = vapply(fits, function(f) as.integer(f$df), 0L),
    loglik = vapply(fits, function(f) f$loglik, 0), stringsAsFactors = FALSE)
  o <- order(rows$df)
  rows <- rows[o, , drop = FALSE]
  vars <- vars[o]
  if (anyDuplicated(rows$df))
    stop("the fits are not nested: two of them have the same degrees of freedom", call. = FALSE)
  for (i in seq_len(nrow(rows))[-1L]) {
    if (!all(vars[[i - 1L]] %in% vars[[i]]) || rows$pn[i - 1L] > rows$pn[i])
      stop(sprintf("the fits are not nested: '%s' (pn %d) is not within '%s' (pn %d)",
                   rows$model[i - 1L], rows$pn[i - 1L], rows$model[i], rows$pn[i]), call. = FALSE)
  }
  lr <- c(NA, 2 * diff(rows$loglik))
  ddf <- c(NA, diff(rows$df))
  table <- data.frame(pn = rows$pn, df = rows$df, logLik = rows$loglik,
                      AIC = -2 * rows$loglik + 2 * rows$df, LR = lr, `LR df` = ddf,
                      `Pr(>Chisq)` = stats::pchisq(pmax(lr, 0), ddf, lower.tail = FALSE),
                      check.names = FALSE, stringsAsFactors = FALSE)
  models <- paste0("Model ", seq_len(nrow(rows)), ": ~ ", rows$model, collapse = "\n")
  structure(table, class = c("anova", "data.frame"),
            heading = c("Likelihood ratio tests of nested Coxian regressions\n", paste0(models, "\n"),
                        paste0("Each fit against the one before it. Where two fits differ in the baseline's size\n",
                               "the smaller lies on the boundary of the larger: the chi-squared reference is\n",
                               "approximate there (see ?anova.coxfit).\n")))
}

# The rows a fit was made on, for telling whether two fits share them.
reg_response_rows <- function(f) {
  y <- f$y
  w <- f$weights
  list(unclass(y)[], if (is.null(w)) rep(1, NROW(y)) else w)
}

# A regression fit is a Coxian for each covariate row, not one Coxian.
as_coxian.coxreg <- function(x, ...)
  stop("a regression fit is a distribution for each covariate row: use coxreg_coxian(fit, newdata) or predict(fit, newdata, ...)",
       call. = FALSE)

residuals.coxreg <- function(object, ...)
  stop("residuals are not available for regression fits", call. = FALSE)

simulate.coxreg <- function(object, nsim = 1, seed = NULL, ...)
  stop("simulate is not available for regression fits: draw from coxreg_coxian(fit, newdata) with rcox", call. = FALSE)

# The Coxian that the covariate rows newdata imply: for "aft" the
# baseline's rates times exp(-lp); for "ph" only a one-phase baseline gives
# a Coxian (rate times exp(lp)), as S0^c is not one otherwise. One row
# gives a "coxian" object, several a list of them.
coxreg_coxian <- function(fit, newdata) {
  if (!inherits(fit, "coxreg"))
    stop("'fit' must be a regression fit of fitcox (a formula with covariates)", call. = FALSE)
  if (missing(newdata))
    stop("'newdata' must be given: a data frame of covariate rows", call. = FALSE)
  if (fit$model == "ph" && fit$pn > 1L)
    stop("for model = \"ph\" a covariate row's survival S0(t)^exp(lp) is not a Coxian unless the baseline has one phase: use predict(fit, newdata, type = ...)",
         call. = FALSE)
  lp <- reg_design(fit, newdata)$lp
  sgn <- if (fit$model == "aft") -1 else 1
  out <- lapply(lp, function(l) {
    if (is.na(l))
      return(NULL)
    structure(list(prob = fit$prob, rate = fit$rate * exp(sgn * l)), class = "coxian")
  })
  if (length(out) == 1L) out[[1L]] else out
}

# The model formula, with the environment it was written in.
formula.coxreg <- function(x, ...) x$formula

# The fit again with a changed formula or other arguments, as
# stats::update does for models whose call names the formula `formula`:
# here fitcox's first argument, x, holds it.
update.coxreg <- function(object, formula., ..., evaluate = TRUE) {
  call <- object$call
  if (is.null(call))
    stop("the fit holds no call to update", call. = FALSE)
  extras <- match.call(expand.dots = FALSE)$...
  if (!missing(formula.))
    call$x <- stats::update.formula(stats::formula(object), formula.)
  if (length(extras)) {
    given <- !is.na(match(names(extras), names(call)))
    for (a in names(extras)[given])
      call[[a]] <- extras[[a]]
    if (any(!given))
      call <- as.call(c(as.list(call), extras[!given]))
  }
  if (evaluate) eval(call, parent.frame()) else call
}
