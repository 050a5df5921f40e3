# residuals.R: Cox-Snell and martingale residuals of a fit's data.

# The Cox-Snell residual of a row is the fitted cumulative hazard at its
# time, less that at its entry for a left-truncated row: for a correct
# model, a sample of Exp(1) (truncated rows: the excess over H(entry) is
# Exp(1) by the lack of memory), right-censored where the time is. The
# martingale residual is the row's status (1 observed, 0 censored) less its
# Cox-Snell residual.
residuals.coxfit <- function(object, type = c("cox-snell", "martingale"), ...) {
  type <- match.arg(type)
  d <- object$data
  if (is.null(d))
    stop("the fit holds no data to form residuals of", call. = FALSE)
  s <- d$surv
  if (!is.null(s$lo) && s$type != "counting")
    stop("residuals are formed for exact, right-censored and left-truncated times, not for left- or interval-censored ones",
         call. = FALSE)
  if (is.null(s$lo)) {
    time <- d$time
    entry <- 0
    status <- as.numeric(!d$censored)
  } else {
    time <- s$lo
    entry <- s$entry
    status <- as.numeric(s$lo == s$hi)
  }
  r <- Hcox(time, object$prob, object$rate) - Hcox(entry, object$prob, object$rate)
  if (type == "martingale")
    return(status - r)
  attr(r, "status") <- status
  r
}
