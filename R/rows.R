# rows.R: many distributions per call. prob and rate given as matrices hold
# one distribution per row; the rows and the points (or orders, or draws)
# are recycled against each other as stats recycles its parameters, and
# each distinct row is evaluated by one call of the function on all of its
# points.

# Called by dcox and its siblings when prob or rate is a matrix, once
# coxian_args has checked them (args, its list) and the function has
# checked its flags and its first argument: fun is the calling function,
# first its first argument (the points, the orders, or for rcox the number
# of draws, as draw_count reads it), and ... its other arguments. The rows
# of a call are checked in full before anything is evaluated, whether or
# not a point uses them, as a vector pair is.
rows_values <- function(fun, first, args, call, draws = FALSE, ...) {
  prob <- args$prob
  rate <- args$rate
  rows <- nrow(prob)
  if (draws) {
    n <- first
  } else {
    n <- if (length(first)) max(length(first), rows) else 0L
    first <- rep_len(first, n)
  }
  if (!n)
    return(numeric(0))
  # One evaluation per distinct row.
  distinct <- distinct_rows(cbind(prob, rate))
  row_of_point <- distinct[(seq_len(n) - 1L) %% rows + 1L]
  native <- native_quantity(fun, list(...))
  if (!is.null(native))
    return(native_rows(native, first, row_of_point, args, call))
  out <- numeric(n)
  for (r in unique(row_of_point)) {
    at <- which(row_of_point == r)
    keep <- seq_len(args$phases[r])
    arg <- if (draws) length(at) else first[at]
    # What a row can still fail is its method's own check (the closed
    # method's precision).
    out[at] <- tryCatch(fun(arg, prob[r, keep], rate[r, keep], ...),
                        error = function(e)
                          fail(sprintf("row %d of 'prob' and 'rate': %s", r, conditionMessage(e)), call))
  }
  out
}

# The engine's quantity and log flag for the exact density, distribution
# function, hazard and cumulative hazard, which are evaluated by the native
# routine for many rows (sorvane_rows); NULL for the other functions and
# for the closed method, which are evaluated row by row in R. The method
# and the flags have been checked by the caller.
native_quantity <- function(fun, args) {
  if (!is.null(args$method) && args$method != "exact")
    return(NULL)
  if (identical(fun, dcox))
    return(list(quantity = coxian_quantity$density, log = args$log))
  if (identical(fun, pcox)) {
    q <- if (args$lower.tail) coxian_quantity$lower else coxian_quantity$upper
    return(list(quantity = q, log = args$log.p))
  }
  if (identical(fun, hcox) || identical(fun, Hcox)) {
    q <- if (identical(fun, hcox)) coxian_quantity$hazard else coxian_quantity$cumhaz
    return(list(quantity = q, log = args$log))
  }
  if (identical(fun, qcox))
    return(list(quantile = TRUE, lower = args$lower.tail, log = args$log.p))
  if (identical(fun, rcox))
    return(list(draws = TRUE))
  NULL
}

# The values at the points x (recycled already), point i for the distinct
# row row_of_point[i] of the checked rows args, by one native call: each
# row is evaluated by the engine once on all of its points. For qcox x
# holds the probabilities; for rcox it is the number of draws, one for
# each element of row_of_point.
native_rows <- function(native, x, row_of_point, args, call) {
  used <- sort(unique(row_of_point))
  P <- args$prob[used, , drop = FALSE]
  R <- args$rate[used, , drop = FALSE]
  phases <- args$phases[used]
  row <- match(row_of_point, used)
  v <- if (isTRUE(native$draws))
    .Call(sorvane_rows_draw, row, P, R, phases)
  else if (isTRUE(native$quantile))
    .Call(sorvane_rows_quantile, as.double(x), row, P, R, phases, native$lower, native$log)
  else
    .Call(sorvane_rows, as.double(x), row, P, R, phases, native$quantity, native$log)
  if (is.null(v))
    signal_interrupt()
  if (!is.null(degraded <- attr(v, "degraded"))) {
    attr(v, "degraded") <- NULL
    warn_degraded(degraded, length(v), call)
  }
  if (isTRUE(native$quantile)) {
    v <- quantile_failures(v, length(x), call)
    given <- !is.na(x)
    if (any(given & (if (native$log) x > 0 else x < 0 | x > 1)))
      warning(simpleWarning("NaNs produced", call))
  }
  v
}

# For each row of the matrix M, the first row equal to it (NA equal to NA),
# by sorting the rows and comparing neighbours.
distinct_rows <- function(M) {
  n <- nrow(M)
  if (n < 2L)
    return(seq_len(n))
  o <- do.call(order, unname(as.data.frame(M)))
  S <- M[o, , drop = FALSE]
  a <- S[-1L, , drop = FALSE]
  b <- S[-n, , drop = FALSE]
  same <- rowSums(!((is.na(a) & is.na(b)) | (!is.na(a) & !is.na(b) & a == b))) == 0
  group <- cumsum(c(TRUE, !same))
  # The first row of each group in the original order.
  first <- tapply(o, group, min)
  out <- integer(n)
  out[o] <- first[group]
  out
}
