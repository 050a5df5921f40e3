# plot.R: a fit drawn over its data, and a Coxian's curves.

curve_types <- c("density", "cdf", "survival", "hazard", "cumhaz")

curve_label <- c(density = "density", cdf = "distribution function", survival = "survival",
                 hazard = "hazard", cumhaz = "cumulative hazard")

# The fitted curve of one type on a grid.
coxian_curve <- function(type, grid, prob, rate)
  switch(type,
         density = dcox(grid, prob, rate),
         cdf = pcox(grid, prob, rate),
         survival = pcox(grid, prob, rate, lower.tail = FALSE),
         hazard = hcox(grid, prob, rate),
         cumhaz = Hcox(grid, prob, rate))

# A grid over (0, to]: evenly spaced, or evenly spaced in log t from `from`
# when the time axis is logarithmic.
time_grid <- function(to, n, logx, from = NULL) {
  if (logx) {
    if (is.null(from) || !(from > 0))
      from <- to * 1e-4
    exp(seq(log(from), log(to), length.out = n))
  } else {
    seq(0, to, length.out = n)
  }
}

# The weighted product-limit estimate of right-censored times with entry
# times (0 for none): at each distinct observed time, the weight observed
# there over the weight at risk (entered before it and not gone before it).
# Returns the jump times and the survival just after each.
product_limit <- function(time, event, weights, entry = numeric(length(time))) {
  t <- sort(unique(time[event]))
  if (!length(t))
    return(list(time = double(), surv = double()))
  deaths <- as.vector(tapply(weights[event], factor(time[event], levels = t), sum))
  # The weight at risk at t, of the rows with entry < t <= time: the
  # weight entered before t less the weight gone before t (every row
  # enters before it leaves). findInterval(left.open) counts values < t.
  below <- function(v) {
    o <- order(v)
    c(0, cumsum(weights[o]))[findInterval(t, v[o], left.open = TRUE) + 1L]
  }
  entered <- below(entry)
  exited_before <- below(time)
  risk <- entered - exited_before
  surv <- cumprod(pmax(0, 1 - deaths / risk))
  list(time = t, surv = surv)
}

# The nonparametric estimate of the survival function from a fit's data:
# the weighted empirical or Kaplan-Meier estimate (with delayed entry for
# left-truncated data) by survival::survfit where the package is there and
# by product_limit otherwise, and the Turnbull estimate for left- and
# interval-censored data (survival only; NULL without it). Returns the jump
# times, the survival after each and the name of the estimate.
survival_estimate <- function(data, have_survival = requireNamespace("survival", quietly = TRUE)) {
  s <- data$surv
  if (is.null(s$lo) || s$type == "counting") {
    if (is.null(s$lo)) {
      time <- data$time
      event <- !data$censored
      entry <- numeric(length(time))
    } else {
      time <- s$lo
      event <- s$lo == s$hi
      entry <- s$entry
    }
    name <- if (all(event) && all(entry == 0)) "empirical" else "Kaplan-Meier"
    if (have_survival) {
      y <- if (any(entry > 0)) survival::Surv(entry, time, event) else survival::Surv(time, event)
      est <- survival::survfit(y ~ 1, weights = data$weights)
      keep <- est$n.event > 0
      return(list(time = est$time[keep], surv = est$surv[keep], name = name))
    }
    est <- product_limit(time, event, data$weights, entry)
    return(c(est, list(name = name)))
  }
  if (!have_survival)
    return(NULL)
  est <- survival::survfit(survival::Surv(s$lo, s$hi, type = "interval2") ~ 1,
                           weights = s$weights)
  # Keep the points where the estimate drops.
  keep <- c(TRUE, diff(est$surv) < 0)
  keep <- keep & est$surv < c(1, est$surv[-length(est$surv)])
  list(time = est$time[keep], surv = est$surv[keep], name = "Turnbull")
}

# The estimate at times q (right-continuous step function from 1).
step_at <- function(est, q) c(1, est$surv)[findInterval(q, est$time) + 1L]

# Break points for the histogram of the estimate's mass: `breaks` as given
# (a vector), or that many bins (a number), or by default a number of bins
# from Sturges' rule on the rows (or on the total weight where smaller);
# evenly spaced, or in log t for a logarithmic time axis, from the smallest
# time or, for the hazard (whose bins in the sparse lower tail hold a point
# or two each), from where the estimate has 0.5 % of its mass.
histogram_breaks <- function(breaks, est, data, top, logx, call, hazard = FALSE) {
  if (is.numeric(breaks) && length(breaks) > 1L) {
    b <- sort(unique(breaks))
    return(if (logx) b[b > 0] else b)
  }
  if (is.null(breaks) || is.character(breaks)) {
    n <- max(1, min(length(data$time), sum(data$weights)))
    k <- min(100L, max(5L, ceiling(log2(n) + 1)))
  } else if (is.numeric(breaks) && length(breaks) == 1L && is.finite(breaks) && breaks >= 1) {
    k <- as.integer(breaks)
  } else {
    fail("'breaks' must be a number of bins or a vector of break points", call)
  }
  if (logx) {
    lo <- min(est$time[est$time > 0], top)
    if (hazard) {
      past <- est$time[est$time > 0 & 1 - est$surv >= 0.005]
      if (length(past) && min(past) < top)
        lo <- min(past)
    }
    exp(seq(log(lo) - 1e-9, log(top) + 1e-9, length.out = k + 1L))
  } else {
    seq(0, top, length.out = k + 1L)
  }
}

# Bands from the package's predict method where it has one.
fit_bands <- function(x, type, grid, level) {
  ns <- asNamespace("sorvane")
  if (!exists("predict.coxfit", envir = ns, inherits = FALSE)) {
    warning("confidence bands need predict() with intervals, which this version of sorvane does not have: drawn without them",
            call. = FALSE)
    return(NULL)
  }
  p <- get("predict.coxfit", envir = ns)(x, type = type, times = grid, level = level,
                                         interval = "delta")
  column <- function(name) {
    if (is.matrix(p))
      return(if (name %in% colnames(p)) as.vector(p[, name]))
    if (is.list(p) && !is.null(p[[name]])) as.vector(p[[name]])
  }
  lower <- column("lower")
  upper <- column("upper")
  if (is.null(lower) || is.null(upper) || length(lower) != length(grid)) {
    warning("predict() gave no lower and upper limits on the grid: drawn without bands",
            call. = FALSE)
    return(NULL)
  }
  list(lower = lower, upper = upper)
}

# The fit over the data: the nonparametric estimate (empirical, Kaplan-
# Meier or Turnbull) for the distribution function, survival and cumulative
# hazard; a histogram of its mass for the density, and its hazard over the
# bins of that histogram; the data's quantiles against the fit's (Q-Q) and
# the estimate against the fitted distribution function (P-P).
plot.coxfit <- function(x, type = c("density", "cdf", "survival", "hazard", "cumhaz", "qq", "pp"),
                        log = "", ci = FALSE, breaks = NULL, level = 0.95, n = 401L,
                        main = NULL, xlab = NULL, ylab = NULL, ...) {
  call <- sys.call()
  d <- x$data
  if (is.null(d))
    fail("the fit holds no data to draw", call)
  if (missing(type))
    type <- if (any(d$censored) || !is.null(d$surv$lo)) "survival" else "density"
  type <- match.arg(type)
  if (!is.character(log) || length(log) != 1L || !grepl("^[xy]*$", log))
    fail("'log' must be \"\", \"x\", \"y\" or \"xy\"", call)
  logx <- grepl("x", log)
  logy <- grepl("y", log)
  est <- survival_estimate(d)
  if (is.null(est)) {
    if (type %in% c("qq", "pp"))
      fail("Q-Q and P-P plots of left- or interval-censored data need the Turnbull estimate of the package survival",
           call)
    warning("the Turnbull estimate of left- or interval-censored data needs the package survival: the fitted curve is drawn alone",
            call. = FALSE)
    est <- list(time = double(), surv = double(), name = NULL)
  }
  ends <- c(d$time, d$surv$lo, d$surv$hi)
  ends <- ends[is.finite(ends) & ends > 0]
  top <- max(ends)
  if (is.null(main))
    main <- sprintf("Coxian fit, %d %s%s", x$pn, if (x$pn == 1L) "phase" else "phases",
                    if (!is.null(est$name)) paste0(", and ", est$name, " estimate") else "")
  if (type %in% c("qq", "pp"))
    return(invisible(qq_pp(x, est, type, log, main, xlab, ylab, ...)))
  from <- if (logx) min(ends) / 2
  grid <- time_grid(top, n, logx, from)
  if (logx)
    grid <- grid[grid > 0]
  fitted <- coxian_curve(type, grid, x$prob, x$rate)
  bands <- if (isTRUE(ci)) fit_bands(x, type, grid, level)
  log_density <- logx && type == "density"
  if (log_density) {
    fitted <- grid * fitted
    if (!is.null(bands))
      bands <- list(lower = grid * bands$lower, upper = grid * bands$upper)
  }
  if (is.null(xlab))
    xlab <- "time"
  if (is.null(ylab))
    ylab <- if (log_density) "density of log time" else curve_label[[type]]
  # The data's curve: steps of the estimate, or bars over the bins.
  if (type %in% c("density", "hazard") && length(est$time)) {
    b <- histogram_breaks(breaks, est, d, top, logx, call, hazard = type == "hazard")
    lower_s <- step_at(est, b[-length(b)])
    upper_s <- step_at(est, b[-1L])
    # On a log time axis the density shown is that of log t, t f(t), and the
    # bars are the mass over the width in log t: a heavy tail and a body
    # far apart then both show their shape.
    width <- if (logx && type == "density") diff(log(b)) else diff(b)
    # The hazard of a bin, the actuarial estimate: its mass over its width
    # times the mean of the survival at its ends; a bin where the estimate
    # reaches 0 has no finite hazard and is left out.
    y_data <- if (type == "density") (lower_s - upper_s) / width else
      ifelse(upper_s > 0, 2 * (lower_s - upper_s) / (width * (lower_s + upper_s)), NA)
    data_x <- b
  } else if (length(est$time)) {
    s <- c(1, est$surv)
    y_data <- switch(type, cdf = 1 - s, survival = s, cumhaz = -log(s))
    data_x <- c(if (logx) min(grid) else 0, est$time)
  } else {
    y_data <- double()
    data_x <- double()
  }
  shown <- c(fitted, y_data, bands$lower, bands$upper)
  shown <- shown[is.finite(shown) & (!logy | shown > 0)]
  ylim <- range(shown, if (!logy) 0)
  if (type %in% c("density", "hazard")) {
    # A singular density or hazard at 0 would flatten the rest.
    at <- if (logx) log(grid) else grid
    inner <- fitted[at > at[1L] + 0.02 * (at[length(at)] - at[1L]) & is.finite(fitted)]
    if (length(inner))
      ylim[2L] <- min(ylim[2L], max(3 * max(inner), y_data[is.finite(y_data)]))
  }
  graphics::plot(range(grid, data_x), ylim, type = "n", log = log, main = main, xlab = xlab,
                 ylab = ylab, ...)
  if (length(y_data)) {
    if (type %in% c("density", "hazard")) {
      ok <- is.finite(y_data) & (!logy | y_data > 0)
      base <- if (logy) ylim[1L] else 0
      graphics::rect(data_x[-length(data_x)][ok], base, data_x[-1L][ok], y_data[ok],
                     col = "grey90", border = "grey60")
    } else {
      ok <- is.finite(y_data) & (!logy | y_data > 0)
      graphics::lines(c(data_x, top)[c(ok, ok[length(ok)])], c(y_data, y_data[length(y_data)])[c(ok, ok[length(ok)])],
                      type = "s")
    }
  }
  if (!is.null(bands)) {
    graphics::lines(grid, bands$lower, lty = 2, col = 2)
    graphics::lines(grid, bands$upper, lty = 2, col = 2)
  }
  graphics::lines(grid, fitted, lwd = 2, col = 2)
  invisible(x)
}

# Q-Q: the data's quantiles (the times where the estimate drops, at the
# middle of each drop) against the fitted quantiles at those probabilities;
# P-P: the estimate against the fitted distribution function at those
# times. At most 2000 points, evenly spread in probability.
qq_pp <- function(x, est, type, log, main, xlab, ylab, ...) {
  before <- c(1, est$surv[-length(est$surv)])
  p <- 1 - (before + est$surv) / 2
  t <- est$time
  if (length(t) > 2000L) {
    pick <- unique(findInterval(seq(min(p), max(p), length.out = 2000L), p))
    pick <- pick[pick > 0]
    p <- p[pick]
    t <- t[pick]
  }
  if (type == "qq") {
    xs <- qcox(p, x$prob, x$rate)
    ys <- t
    if (is.null(xlab)) xlab <- "fitted quantile"
    if (is.null(ylab)) ylab <- paste(est$name, "quantile")
  } else {
    xs <- pcox(t, x$prob, x$rate)
    ys <- p
    if (is.null(xlab)) xlab <- "fitted distribution function"
    if (is.null(ylab)) ylab <- paste(est$name, "distribution function")
  }
  graphics::plot(xs, ys, log = log, main = main, xlab = xlab, ylab = ylab, ...)
  graphics::abline(0, 1, col = 2, untf = TRUE)
  x
}

# The density, distribution function, survival, hazard or cumulative hazard
# of a Coxian over [0, to], to the 0.99 quantile by default; on a log time
# axis from the 0.001 quantile.
plot.coxian <- function(x, type = c("density", "cdf", "survival", "hazard", "cumhaz"), to = NULL,
                        n = 401L, add = FALSE, log = "", xlab = "x", ylab = NULL, main = NULL, ...) {
  type <- match.arg(type)
  if (is.null(to))
    to <- qcox(0.99, x$prob, x$rate)
  logx <- grepl("x", log)
  grid <- time_grid(to, n, logx, if (logx) qcox(0.001, x$prob, x$rate))
  y <- coxian_curve(type, grid, x$prob, x$rate)
  if (is.null(ylab))
    ylab <- curve_label[[type]]
  if (add)
    graphics::lines(grid, y, ...)
  else
    graphics::plot(grid, y, type = "l", log = log, xlab = xlab, ylab = ylab, main = main, ...)
  invisible(x)
}
