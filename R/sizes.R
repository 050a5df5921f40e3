# sizes.R: the fits of every size of a multi-size fitcox, and taking one out.

# What a multi-size fit keeps of each size: the Coxian on the unit scale
# with its log-likelihood and convergence, small whatever the data. The
# covariance, which costs a dozen gradients, is formed only for the size
# taken out.
size_records <- function(fits, pn, scale) {
  records <- lapply(fits, function(f)
    list(prob = f$prob, rate = f$rate, loglik = f$loglik, pn = f$pn, converged = f$converged,
         iterations = f$iterations, message = f$message))
  names(records) <- as.character(pn)
  list(fits = records, scale = scale)
}

# The rows of a fit's data as fitcox takes them: times with a censoring
# indicator for right-censored data, else a Surv object built here (no need
# of the package survival).
data_input <- function(data) {
  s <- data$surv
  if (is.null(s$lo))
    return(list(x = data$time, censored = if (any(data$censored)) data$censored))
  exact <- s$lo == s$hi
  if (s$type == "counting") {
    m <- cbind(start = s$entry, stop = s$lo, status = as.numeric(exact))
    type <- "counting"
  } else {
    # Status 0 right-censored at time1, 1 exact at time1, 2 left-censored
    # at time1, 3 in (time1, time2].
    right <- !exact & s$hi == Inf
    left <- !exact & !right & s$lo == 0
    status <- ifelse(exact, 1, ifelse(right, 0, ifelse(left, 2, 3)))
    m <- cbind(time1 = ifelse(left, s$hi, s$lo), time2 = ifelse(status == 3, s$hi, s$lo),
               status = status)
    type <- "interval"
  }
  list(x = structure(m, type = type, class = "Surv"), censored = NULL)
}

fit_size <- function(fit, pn) {
  call <- sys.call()
  if (!inherits(fit, "coxfit"))
    fail("'fit' must be a fit of fitcox", call)
  if (is.null(fit$sizes))
    fail("'fit' holds a single size: fit several with fitcox(x, pn = c(...)) to choose among them",
         call)
  kept <- names(fit$sizes$fits)
  if (!is.numeric(pn) || length(pn) != 1L || !(as.character(pn) %in% kept))
    fail(sprintf("'pn' must be one of the sizes fitted: %s", paste(kept, collapse = ", ")), call)
  rec <- fit$sizes$fits[[as.character(pn)]]
  input <- data_input(fit$data)
  d <- fit_data(input$x, fit$data$weights, input$censored, call)
  if (d$scale != fit$sizes$scale)
    fail("the fit's data no longer give the scale they were fitted on", call)
  d$threads <- fit_threads(NULL, call)
  fcall <- fit$call
  fcall$pn <- as.integer(pn)
  out <- fit_result(rec, d, fcall, NULL)
  out
}
