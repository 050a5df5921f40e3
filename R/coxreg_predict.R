# coxreg_predict.R: what a Coxian regression implies for covariate rows,
# with standard errors by the delta method.
#
# The parameters are (b, prob, rate) of the fit, in the order of vcov(fit).
# For "aft" a row with linear predictor lp is the Coxian (prob, rate
# exp(-lp)), and the exact derivatives of predict.coxfit (derived_quantity)
# over that Coxian's (prob, rate) are carried to (b, prob, rate) by
# d rate_row = exp(-lp) d rate - rate_row x' d b. For "ph" the row's
# survival is S0^c with c = exp(lp); every quantity is formed on the log
# scale from the baseline's log S0, log h0 and their exact derivatives:
#   survival   S = exp(c log S0),         log H = lp + log H0
#   hazard     h = c h0,                  log h = lp + log h0
#   density    f = c h0 S0^c,             log f = lp + log h0 - c H0
#   quantile   S0(q) = (1 - p)^(1/c),     d q = -H0(q) (d lp + d log H0) / h0(q)
#   mean       integral of S0^c,          by integrate, with its derivatives
# Standard errors are those of the quantity itself: est * se(log est), and
# S H se(log H) for the survival.

predict.coxreg <- function(object, newdata = NULL,
                           type = c("lp", "survival", "quantile", "hazard", "density", "mean"),
                           times = NULL, p = 0.5, se.fit = FALSE, na.action = stats::na.pass, ...) {
  call <- sys.call()
  type <- match.arg(type)
  check_flags(list(se.fit = se.fit), call)
  des <- reg_design(object, newdata, na.action)
  lp <- des$lp
  X <- des$X
  nb <- length(object$coefficients)
  V <- object$vcov
  V[is.na(V)] <- 0
  if (type == "lp") {
    if (!se.fit)
      return(lp)
    Vb <- V[seq_len(nb), seq_len(nb), drop = FALSE]
    se <- sqrt(pmax(rowSums((X %*% Vb) * X), 0))
    return(list(fit = lp, se.fit = se))
  }
  at <- NA_real_
  if (type %in% c("survival", "hazard", "density")) {
    if (is.null(times))
      fail(sprintf("type = \"%s\" needs 'times'", type), call)
    if (!is.numeric(times) || !length(times) || anyNA(times) || any(times < 0 | times == Inf))
      fail("'times' must be non-negative finite numbers", call)
    at <- as.double(times)
  } else if (type == "quantile") {
    if (!is.numeric(p) || !length(p) || anyNA(p) || any(p <= 0 | p >= 1))
      fail("'p' must lie strictly between 0 and 1", call)
    at <- as.double(p)
  }
  k <- length(at)
  n <- length(lp)
  est <- matrix(NA_real_, n, k)
  se <- matrix(NA_real_, n, k)
  for (i in which(!is.na(lp))) {
    q <- if (object$model == "aft") reg_row_aft(object, type, at, lp[i], X[i, ], se.fit) else
      reg_row_ph(object, type, at, lp[i], X[i, ], se.fit)
    est[i, ] <- q$estimate
    if (se.fit) {
      su <- sqrt(pmax(rowSums((q$gradient %*% V) * q$gradient), 0))
      su[q$degenerate] <- 0
      se[i, ] <- q$scale * su
    }
  }
  shape <- function(m) {
    if (k == 1L)
      return(stats::setNames(m[, 1L], rownames(X)))
    dimnames(m) <- list(rownames(X), if (type == "quantile") format(at) else format(at))
    m
  }
  if (se.fit) list(fit = shape(est), se.fit = shape(se)) else shape(est)
}

# The model matrix (intercept dropped), offset and linear predictor of the
# rows of newdata (NULL: the rows of the fit).
reg_design <- function(object, newdata = NULL, na.action = stats::na.pass) {
  if (is.null(newdata)) {
    X <- object$x
    off <- object$offset
  } else {
    if (!is.data.frame(newdata) && !is.list(newdata))
      stop("'newdata' must be a data frame of covariate rows", call. = FALSE)
    tt <- stats::delete.response(object$terms)
    mf <- stats::model.frame(tt, newdata, na.action = na.action, xlev = object$xlevels)
    if (!is.null(cl <- attr(tt, "dataClasses")))
      stats::.checkMFClasses(cl, mf)
    X <- stats::model.matrix(tt, mf, contrasts.arg = object$contrasts)
    X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
    off <- stats::model.offset(mf)
  }
  if (is.null(off))
    off <- rep(0, nrow(X))
  lp <- drop(X %*% object$coefficients) + off
  list(X = X, lp = lp)
}

# One row's quantities for "aft": those of the row's Coxian, with their
# gradient over (b, prob, rate).
reg_row_aft <- function(object, type, at, lp, x, gradient) {
  pn <- object$pn
  prob <- object$prob
  rate_row <- object$rate * exp(-lp)
  q <- derived_quantity(type, at, prob, rate_row, gradient)
  out <- list(estimate = q$estimate, degenerate = q$degenerate)
  if (gradient) {
    G <- q$gradient
    Gr <- G[, pn + seq_len(pn), drop = FALSE]
    gb <- -(Gr %*% rate_row) %*% matrix(x, 1L)
    out$gradient <- cbind(gb, G[, seq_len(pn), drop = FALSE], Gr * exp(-lp))
    out$scale <- if (q$scale == "log") abs(q$estimate) else q$S * q$H
  }
  out
}

# One row's quantities for "ph", from the baseline on the log scale.
reg_row_ph <- function(object, type, at, lp, x, gradient) {
  pn <- object$pn
  prob <- object$prob
  rate <- object$rate
  cc <- exp(lp)
  if (type == "mean")
    return(reg_mean_ph(object, lp, x, gradient))
  x0 <- if (type == "quantile") qcox(log1p(-at) / cc, prob, rate, lower.tail = FALSE, log.p = TRUE) else at
  lS0 <- pcox(x0, prob, rate, lower.tail = FALSE, log.p = TRUE)
  H0 <- -lS0
  lh0 <- hcox(x0, prob, rate, log = TRUE)
  est <- switch(type,
                survival = exp(cc * lS0),
                hazard = cc * exp(lh0),
                density = exp(lp + lh0 + cc * lS0),
                quantile = x0)
  degenerate <- if (type == "survival") H0 == 0 else est == 0
  out <- list(estimate = est, degenerate = degenerate)
  if (!gradient)
    return(out)
  one <- matrix(x, 1L)
  ones <- matrix(1, length(x0), 1L)
  dlogH0 <- if (type != "hazard") derived_quantity("cumhaz", x0, prob, rate, TRUE)$gradient
  dlogh0 <- if (type %in% c("hazard", "density")) derived_quantity("hazard", x0, prob, rate, TRUE)$gradient
  G <- switch(type,
              survival = cbind(ones %*% one, dlogH0),
              hazard = cbind(ones %*% one, dlogh0),
              density = cbind((1 - cc * H0) %*% one, dlogh0 - (cc * H0) * dlogH0),
              quantile = {
                k <- -H0 / (exp(lh0) * x0)
                cbind(k %*% one, k * dlogH0)
              })
  G[degenerate, ] <- 0
  out$gradient <- G
  out$scale <- if (type == "survival") est * cc * H0 else abs(est)
  out
}

# The mean of a "ph" row, the integral of S0^c, with the derivatives of its
# logarithm: d/dlp = -(1/E) int c H0 S0^c, d/dtheta = -(1/E) int c H0 S0^c
# d log H0 (integrand by the exact derivatives of the baseline).
reg_mean_ph <- function(object, lp, x, gradient) {
  prob <- object$prob
  rate <- object$rate
  cc <- exp(lp)
  s <- function(t) exp(cc * pcox(t, prob, rate, lower.tail = FALSE, log.p = TRUE))
  E <- stats::integrate(s, 0, Inf, rel.tol = 1e-10, subdivisions = 1000L)$value
  out <- list(estimate = E, degenerate = FALSE)
  if (!gradient)
    return(out)
  pn <- object$pn
  part <- function(j) {
    f <- function(t) {
      lS <- pcox(t, prob, rate, lower.tail = FALSE, log.p = TRUE)
      v <- -cc * (-lS) * exp(cc * lS)
      if (j == 0L) return(v)
      g <- derived_quantity("cumhaz", t, prob, rate, TRUE)$gradient[, j]
      g[!is.finite(g)] <- 0
      v * g
    }
    stats::integrate(f, 0, Inf, rel.tol = 1e-8, subdivisions = 1000L)$value / E
  }
  dlp <- part(0L)
  dth <- vapply(seq_len(2L * pn), part, 0)
  out$gradient <- matrix(c(dlp * x, dth), 1L)
  out$scale <- E
  out
}
