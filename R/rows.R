# rows.R: many distributions per call. prob and rate given as matrices hold
# one distribution per row; the rows and the points (or orders, or draws)
# are recycled against each other as stats recycles its parameters, and
# each distinct row is evaluated by one call of the function on all of its
# points.

# Called at the top of dcox and its siblings when prob or rate is a matrix:
# fun is the calling function, first its first argument (the points, the
# orders, or for rcox the number of draws), and ... its other arguments.
# A vector given with a matrix is one row, recycled over the others.
# Phases after the last positive stopping probability of a row are dropped
# before the row is evaluated (they cannot be reached), so shorter
# distributions may be padded with probability 0 and any rate, NA included.
rows_values <- function(fun, first, prob, rate, call, draws = FALSE, ...) {
  # A square rate matrix with a negative diagonal is a sub-generator, given
  # as to actuar's dphtype(x, prob, rates) with prob the initial vector.
  if (is.matrix(rate) && is.numeric(rate) && nrow(rate) == ncol(rate) && !is.matrix(prob) &&
      length(prob) == nrow(rate) && any(diag(rate) < 0, na.rm = TRUE))
    fail(paste0("'rate' looks like a sub-generator (a square matrix with a negative diagonal), ",
                "but here 'prob' and 'rate' are stopping probabilities and phase rates; ",
                "convert an initial vector and a sub-generator with coxian_from_phasetype()"), call)
  as_rows <- function(v, name) {
    if (is.matrix(v)) return(v)
    if (!is.numeric(v))
      fail(sprintf("'%s' must be numeric", name), call)
    matrix(v, nrow = 1L)
  }
  prob <- as_rows(prob, "prob")
  rate <- as_rows(rate, "rate")
  if (ncol(prob) != ncol(rate))
    fail(sprintf("'prob' and 'rate' must have the same number of columns, not %d and %d",
                 ncol(prob), ncol(rate)), call)
  rows <- max(nrow(prob), nrow(rate))
  if (nrow(prob) != rows && nrow(prob) != 1L || nrow(rate) != rows && nrow(rate) != 1L)
    fail(sprintf("'prob' and 'rate' must have the same number of rows, or one of them one row, not %d and %d",
                 nrow(prob), nrow(rate)), call)
  if (!rows || !ncol(prob))
    fail("'prob' and 'rate' must have at least one row and one column", call)
  prob <- prob[rep_len(seq_len(nrow(prob)), rows), , drop = FALSE]
  rate <- rate[rep_len(seq_len(nrow(rate)), rows), , drop = FALSE]
  if (draws) {
    n <- if (length(first) == 1L) first else length(first)
    if (!is.numeric(n) || is.na(n) || n < 0)
      fail("'n' must be a non-negative number, or a vector whose length is the number of draws", call)
    n <- trunc(n)
  } else {
    n <- if (length(first)) max(length(first), rows) else 0L
    first <- rep_len(first, n)
  }
  out <- numeric(n)
  # One evaluation per distinct row.
  distinct <- distinct_rows(cbind(prob, rate))
  row_of_point <- distinct[(seq_len(n) - 1L) %% rows + 1L]
  native <- native_quantity(fun, list(...), call)
  if (!is.null(native))
    return(native_rows(native, first, row_of_point, prob, rate, call))
  for (r in unique(row_of_point)) {
    at <- which(row_of_point == r)
    p <- prob[r, ]
    last <- if (any(!is.na(p) & p > 0)) max(which(!is.na(p) & p > 0)) else length(p)
    keep <- seq_len(last)
    arg <- if (draws) length(at) else first[at]
    out[at] <- tryCatch(fun(arg, p[keep], rate[r, keep], ...),
                        error = function(e)
                          fail(sprintf("row %d of 'prob' and 'rate': %s", r, conditionMessage(e)), call))
  }
  out
}

# The engine's quantity and log flag for the exact density, distribution
# function, hazard and cumulative hazard, which are evaluated by the native
# routine for many rows (sorvane_rows); NULL for the other functions and
# for the closed method, which are evaluated row by row in R.
native_quantity <- function(fun, args, call) {
  exact <- is.null(args$method) || evaluation_method(args$method, call) == "exact"
  if (!exact)
    return(NULL)
  if (identical(fun, dcox)) {
    check_flags(list(log = args$log), call)
    return(list(quantity = coxian_quantity$density, log = args$log))
  }
  if (identical(fun, pcox)) {
    check_flags(list(lower.tail = args$lower.tail, log.p = args$log.p), call)
    q <- if (args$lower.tail) coxian_quantity$lower else coxian_quantity$upper
    return(list(quantity = q, log = args$log.p))
  }
  if (identical(fun, hcox) || identical(fun, Hcox)) {
    check_flags(list(log = args$log), call)
    q <- if (identical(fun, hcox)) coxian_quantity$hazard else coxian_quantity$cumhaz
    return(list(quantity = q, log = args$log))
  }
  if (identical(fun, qcox)) {
    check_flags(list(lower.tail = args$lower.tail, log.p = args$log.p), call)
    return(list(quantile = TRUE, lower = args$lower.tail, log = args$log.p))
  }
  if (identical(fun, rcox))
    return(list(draws = TRUE))
  NULL
}

# The values at the points x (recycled already), point i for the distinct
# row row_of_point[i] of prob and rate, by one native call: each row is
# checked here, cut after its last positive probability, and evaluated by
# the engine once on all of its points. For qcox x holds the probabilities;
# for rcox it is the number of draws, one for each element of row_of_point.
native_rows <- function(native, x, row_of_point, prob, rate, call) {
  if (isTRUE(native$draws)) {
    if (!length(row_of_point))
      return(numeric(0))
  } else {
    if (!is.numeric(x) && !is.logical(x))
      fail(sprintf("'%s' must be numeric", if (isTRUE(native$quantile)) "p" else "x"), call)
    if (!length(x))
      return(numeric(0))
  }
  used <- sort(unique(row_of_point))
  P <- prob[used, , drop = FALSE]
  R <- rate[used, , drop = FALSE]
  if (!is.numeric(P) || !is.numeric(R))
    fail("'prob' and 'rate' must be numeric", call)
  # The phases of each row: up to its last positive probability (all of them
  # for a row without one, which fails the check of the sum).
  positive <- !is.na(P) & P > 0
  phases <- max.col(positive * col(P), ties.method = "first")
  phases[!rowSums(positive)] <- ncol(P)
  within <- col(P) <= phases
  # All rows checked at once; the first row that fails is checked again by
  # check_coxian for its message.
  ok <- rowSums(within & !(is.finite(P) & P >= 0 & P <= 1 & is.finite(R) & R > 0)) == 0 &
    abs(rowSums(ifelse(within, P, 0)) - 1) <= prob_sum_tolerance
  ok[is.na(ok)] <- FALSE
  if (!all(ok)) {
    m <- which(!ok)[1L]
    keep <- seq_len(phases[m])
    tryCatch(check_coxian(P[m, keep], R[m, keep], call),
             error = function(e)
               fail(sprintf("row %d of 'prob' and 'rate': %s", used[m], conditionMessage(e)), call))
  }
  # Entries past a row's phases are not read; NA there is made harmless.
  P[is.na(P)] <- 0
  R[is.na(R)] <- 1
  storage.mode(P) <- "double"
  storage.mode(R) <- "double"
  row <- match(row_of_point, used)
  phases <- as.integer(phases)
  v <- if (isTRUE(native$draws))
    .Call(sorvane_rows_draw, row, P, R, phases)
  else if (isTRUE(native$quantile))
    .Call(sorvane_rows_quantile, as.double(x), row, P, R, phases, native$lower, native$log)
  else
    .Call(sorvane_rows, as.double(x), row, P, R, phases, native$quantity, native$log)
  if (is.null(v))
    signal_interrupt()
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
