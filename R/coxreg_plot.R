# coxreg_plot.R: fitted survival curves of covariate rows over the
# nonparametric estimates (Kaplan-Meier, or Turnbull for left- and
# interval-censored rows; survival::survfit) of groups of the data.

# newdata: the covariate rows to draw (by default, where every covariate is
# a factor, each combination of levels in the data; otherwise one row of
# medians and most frequent levels). group: the groups of the fitted rows
# whose estimates are drawn: a variable of the model frame by name, or a
# vector over the rows of the data (by default the combinations of levels
# drawn, or no grouping).
plot.coxreg <- function(x, newdata = NULL, group = NULL, n = 201L, col = NULL, lty = 1,
                        main = NULL, xlab = "time", ylab = "survival", legend = TRUE, ...) {
  call <- sys.call()
  fr <- x$frame
  if (is.null(fr))
    fail("the fit holds no model frame to draw", call)
  rows <- x$fitted_rows
  vars <- all.vars(stats::delete.response(x$terms))
  cov <- fr[, intersect(names(fr), vars), drop = FALSE]
  factor_like <- vapply(cov, function(v) is.factor(v) || is.character(v) || is.logical(v), NA)
  if (is.null(newdata)) {
    if (length(cov) && all(factor_like)) {
      key <- interaction(cov, drop = TRUE, sep = ", ")
      newdata <- cov[!duplicated(key), , drop = FALSE]
      newdata <- newdata[order(key[!duplicated(key)]), , drop = FALSE]
      if (nrow(newdata) > 8L)
        newdata <- newdata[seq_len(8L), , drop = FALSE]
      if (is.null(group))
        group <- key
    } else {
      newdata <- as.data.frame(lapply(cov, function(v)
        if (is.numeric(v)) stats::median(v) else {
          tab <- table(v)
          value <- names(tab)[which.max(tab)]
          if (is.factor(v)) factor(value, levels = levels(v)) else if (is.logical(v)) as.logical(value) else value
        }), stringsAsFactors = FALSE)
      if (!length(cov))
        newdata <- data.frame(row.names = 1L)
    }
  }
  if (is.character(group) && length(group) == 1L) {
    if (is.null(fr[[group]]))
      fail(sprintf("'group' names no variable of the fit's model frame: %s", group), call)
    group <- fr[[group]]
  }
  if (!is.null(group) && length(group) != nrow(fr))
    fail("'group' must name a variable of the model frame or have one value for each row of the fit's data", call)
  y <- x$y
  ends <- unclass(y)
  ends <- if (inherits(y, "Surv")) ends[, seq_len(ncol(ends) - 1L), drop = FALSE] else ends
  ends <- ends[is.finite(ends) & ends > 0]
  top <- max(ends)
  grid <- seq(0, top, length.out = n)
  S <- predict(x, newdata, type = "survival", times = grid)
  S <- matrix(S, nrow = nrow(newdata))
  k <- nrow(S)
  ng <- if (is.null(group)) 1L else length(unique(group[rows]))
  if (is.null(col))
    col <- seq_len(max(k, ng)) + 1L
  col <- rep(col, length.out = max(k, ng))
  if (is.null(main))
    main <- sprintf("Coxian regression (%s), %d %s", x$model, x$pn, if (x$pn == 1L) "phase" else "phases")
  graphics::plot(range(grid), c(0, 1), type = "n", main = main, xlab = xlab, ylab = ylab, ...)
  if (requireNamespace("survival", quietly = TRUE)) {
    yy <- if (inherits(y, "Surv")) y else survival::Surv(y)
    w <- if (is.null(x$weights)) rep(1, NROW(y)) else x$weights
    keep <- rows & w > 0
    g <- if (is.null(group)) factor(rep("all", NROW(y))) else factor(group)
    for (j in seq_along(levels(g))) {
      sel <- keep & g == levels(g)[j]
      if (!any(sel))
        next
      km <- survival::survfit(yy[sel] ~ 1, weights = w[sel])
      graphics::lines(c(0, km$time), c(1, km$surv), type = "s",
                      col = if (ng > 1L) col[j] else "grey40")
    }
  } else {
    warning("the Kaplan-Meier curves need the package survival: the fitted curves are drawn alone",
            call. = FALSE)
  }
  for (i in seq_len(k))
    graphics::lines(grid, S[i, ], col = col[i], lty = lty, lwd = 2)
  if (isTRUE(legend) && k > 1L) {
    labels <- apply(newdata, 1L, function(r) paste(names(newdata), trimws(r), sep = " = ", collapse = ", "))
    graphics::legend("topright", legend = labels, col = col[seq_len(k)], lty = lty, lwd = 2, bty = "n")
  }
  invisible(list(newdata = newdata, times = grid, survival = S))
}
