# coxian.R: the Coxian distribution as an object, and objects in place of
# (prob, rate) in the d/p/q/r/h/H/m functions.

# A validated Coxian: stopping probabilities and rates, as given (the phase
# order is kept; canonical_form() gives the form with decreasing rates).
coxian <- function(prob, rate) {
  a <- coxian_args(prob, rate, sys.call())
  if (!is.null(a$rows))
    fail("'prob' and 'rate' must be vectors: a Coxian is one distribution", sys.call())
  structure(list(prob = a$prob, rate = a$rate), class = "coxian")
}

as_coxian <- function(x, ...) UseMethod("as_coxian")

as_coxian.coxian <- function(x, ...) x

as_coxian.default <- function(x, ...) {
  call <- sys.call()
  if (!is.list(x) || is.null(x$prob) || is.null(x$rate))
    fail("'x' must be an object with elements 'prob' and 'rate'", call)
  coxian_object(x$prob, x$rate, call)
}

# A Coxian object of the vectors prob and rate, checked.
coxian_object <- function(prob, rate, call) {
  if (is.matrix(prob) || is.matrix(rate))
    fail("'prob' and 'rate' must be vectors: a Coxian is one distribution", call)
  check_coxian(prob, rate, call)
  structure(list(prob = as.double(prob), rate = as.double(rate)), class = "coxian")
}

as.list.coxian <- function(x, ...) list(prob = x$prob, rate = x$rate)

format.coxian <- function(x, digits = getOption("digits"), ...) {
  pn <- length(x$rate)
  sprintf("Coxian(%d %s; prob = %s; rate = %s)", pn, if (pn == 1L) "phase" else "phases",
          paste(format_sig(x$prob, digits), collapse = ", "),
          paste(format_sig(x$rate, digits), collapse = ", "))
}

print.coxian <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  pn <- length(x$rate)
  cat("Coxian distribution, ", pn, if (pn == 1L) " phase" else " phases", "\n", sep = "")
  m <- rbind(prob = x$prob, rate = x$rate)
  colnames(m) <- paste("phase", seq_len(pn))
  print_sig(m, digits, ...)
  invisible(x)
}

mean.coxian <- function(x, ...) mcox(1, x$prob, x$rate)

quantile.coxian <- function(x, probs = c(0.25, 0.5, 0.75), ...) {
  q <- qcox(probs, x$prob, x$rate, ...)
  names(q) <- paste0(formatC(100 * probs, format = "fg", width = 1L,
                             digits = max(2L, getOption("digits"))), "%")
  q
}

summary.coxian <- function(object, ...) {
  m <- mcox(1:2, object$prob, object$rate)
  # The variance from the second moment less the squared mean cancels when
  # the coefficient of variation is small; the sum over the phases of the
  # variances of the phase times given the path is free of that: Var T =
  # E[Var(T | K)] + Var(E[T | K]), both sums of non-negative terms.
  inv <- 1 / object$rate
  cond_mean <- cumsum(inv)
  cond_var <- cumsum(inv^2)
  mu <- sum(object$prob * cond_mean)
  v <- sum(object$prob * cond_var) + sum(object$prob * (cond_mean - mu)^2)
  structure(list(phases = length(object$rate), prob = object$prob, rate = object$rate,
                 mean = m[1L], variance = v, cv = sqrt(v) / m[1L],
                 median = qcox(0.5, object$prob, object$rate)),
            class = "summary.coxian")
}

print.summary.coxian <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Coxian distribution, ", x$phases, if (x$phases == 1L) " phase" else " phases",
      "\n", sep = "")
  m <- rbind(prob = x$prob, rate = x$rate)
  colnames(m) <- paste("phase", seq_len(x$phases))
  print_sig(m, digits, ...)
  cat("\n")
  s <- c(mean = x$mean, variance = x$variance, cv = x$cv, median = x$median)
  print_sig(s, digits, ...)
  invisible(x)
}

# The fit of fitcox holds its Coxian in canonical form.
as_coxian.coxfit <- function(x, ...)
  structure(list(prob = as.double(x$prob), rate = as.double(x$rate)), class = "coxian")

