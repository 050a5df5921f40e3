# fitdata.R: the data model of fitcox and its log-likelihood on the unit
# time scale, with the gradient in (prob, rate) that the optimiser uses.
#
# Every row of the data says that a time T lies in (lo, hi], lo == hi when
# it was observed exactly, hi = Inf when it was right-censored at lo, lo = 0
# when it was left-censored at hi; with left truncation (delayed entry) it
# was only seen because T exceeded entry > 0. A row of weight w contributes
#   exact          w log f(t)
#   right          w log S(lo)
#   left           w log F(hi)
#   interval       w log(S(lo) - S(hi))
#   truncation   - w log S(entry)
# to the log-likelihood. The times are divided by a power of 2 near their
# weighted mean (so exactly: the widths of narrow intervals keep every
# digit), and rows are merged: equal points of one kind, or equal intervals,
# become one row with the sum of their weights.
#
# The prepared data d holds the merged groups, each sorted:
#   xo, wo        exact times and weights
#   xc, wc        right-censoring times
#   xt, wt        entry times of truncated rows (wt > 0; the term is -wt log S)
#   xl, wl        left-censoring times
#   ia, ib, iw    intervals (ia, ib] with 0 < ia < ib < Inf
# and, for the gradient of the left and interval terms, gy (the distinct
# points of xl, ia and ib, sorted) and gat (the index in gy of each of
# c(xl, ia, ib)). Rows beyond fit_chunk_rows are cut into chunks (d$chunks)
# of fixed size whose values and gradients are summed in chunk order, in
# this process or on the workers of a cluster alike.

# Merged rows per chunk: the chunks, and so the sums, do not depend on the
# number of workers or threads.
fit_chunk_rows <- 32768L

# The prepared data of x (times with a censoring indicator, or a Surv
# object) with their weights. cluster: a parallel cluster whose workers
# receive the chunks. scale: the unit of time (NULL: chosen from the data).
# fitting = FALSE (loglikcox) accepts data that have no maximum of the
# likelihood, empty data and zero total weight.
fit_data <- function(x, weights, censored, call, cluster = NULL, scale = NULL, fitting = TRUE) {
  rows <- data_rows(x, censored, call)
  n <- length(rows$lo)
  if (fitting && !n)
    fail("'x' must be a non-empty numeric vector of times, or a Surv object", call)
  if (is.null(weights)) {
    weights <- rep(1, n)
  } else {
    if (!is.numeric(weights) || length(weights) != n || anyNA(weights) ||
        any(weights < 0) || any(weights == Inf))
      fail("'weights' must be non-negative finite numbers, one for each row of 'x'", call)
    weights <- as.double(weights)
  }
  if (!is.finite(sum(weights)))
    fail(sprintf("the weights sum to more than the largest double (%.3g): divide them by a common factor (the estimates do not change)",
                 .Machine$double.xmax), call)
  # Rows of weight 0 are left out before anything else about them is read.
  keep <- weights > 0
  if (fitting && n && !any(keep))
    fail("every weight is zero", call)
  if (!all(keep)) {
    rows <- lapply(rows, function(v) if (length(v) == n) v[keep] else v)
    weights <- weights[keep]
  }
  check_rows(rows, inherits(x, "Surv"), call)
  lo <- rows$lo
  hi <- rows$hi
  entry <- rows$entry
  w <- weights

  exact <- rows$exact
  right <- !exact & hi == Inf
  left <- !exact & !right & lo == 0
  inner <- !exact & !right & !left
  truncated <- entry > 0
  counts <- c(exact = sum(w[exact]), right = sum(w[right]), left = sum(w[left]),
              interval = sum(w[inner]), truncated = sum(w[truncated]))
  if (fitting && !any(exact) && !any(inner)) {
    if (!any(left))
      fail("every time is censored: the likelihood has no maximum", call)
    if (!any(right & lo > 0))
      fail("every time is left-censored: the likelihood has no maximum (it grows as the rates grow)", call)
  }
  # The kind of data, as the Surv type that holds them: "right" (exact and
  # right-censored times), "counting" (left-truncated as well), "left"
  # (exact and left-censored), "interval" (interval-censored rows, or left-
  # and right-censored ones together).
  type <- if (any(inner) || (any(left) && any(right))) "interval" else
    if (any(left)) "left" else if (any(truncated)) "counting" else "right"

  if (is.null(scale))
    scale <- unit_scale(c(lo[lo > 0 & lo < Inf], hi[!exact & hi > 0 & hi < Inf]),
                        c(w[lo > 0 & lo < Inf], w[!exact & hi > 0 & hi < Inf]))
  ylo <- lo / scale
  yhi <- hi / scale
  ye <- entry / scale
  if (scale != 1) {
    positive <- c(ylo[lo > 0 & lo < Inf], yhi[hi > 0 & hi < Inf], ye[entry > 0])
    if (any(positive < .Machine$double.xmin | positive == Inf))
      fail("the times span more orders of magnitude than double precision holds: times below about 1e-300 of their mean cannot be fitted with the rest",
           call)
  }

  obs <- merge_points(ylo[exact], w[exact])
  cen <- merge_points(ylo[right & lo > 0], w[right & lo > 0])
  ent <- merge_points(ye[truncated], w[truncated])
  lft <- merge_points(yhi[left & hi < Inf], w[left & hi < Inf])
  int <- merge_intervals(ylo[inner], yhi[inner], w[inner])
  nobs <- sum(w)
  d <- list(xo = obs$t, wo = obs$w, xc = cen$t, wc = cen$w, xt = ent$t, wt = ent$w,
            xl = lft$t, wl = lft$w, ia = int$a, ib = int$b, iw = int$w,
            scale = scale, nobs = nobs, events = counts[["exact"]],
            distinct = length(unique(lo[exact])), type = type, counts = counts,
            time = ifelse(is.finite(hi), hi, lo), censored = !exact, weights = w)
  # The exponential's maximum where it has a closed form: the share of the
  # weight observed exactly over the time at risk per unit of weight (both
  # relative to the total weight, so neither overflows).
  if (!any(left) && !any(inner) && any(exact)) {
    risk <- ifelse(truncated, ylo - ye, ylo)
    d$exponential <- (d$events / nobs) / sum((w / nobs) * risk)
  }
  # The rows as a survival curve would take them (for plot and print).
  d$surv <- list(type = type, counts = counts)
  if (type != "right")
    d$surv <- c(d$surv, list(lo = lo, hi = hi, entry = entry, weights = w))
  d$sample <- shape_sample(d)

  sizes <- c(length(d$xo), length(d$xc), length(d$xt), length(d$xl), length(d$iw))
  if (sum(sizes) > fit_chunk_rows) {
    d$chunks <- chunk_layout(d, sizes)
  } else {
    g <- gradient_points(d$xl, d$ia, d$ib)
    d$gy <- g$y
    d$gat <- g$at
  }
  if (!is.null(cluster))
    d$cluster <- cluster_setup(d, cluster, call)
  d
}

# The rows of x as (lo, hi, entry), before any check of their values; bad
# marks rows whose censoring indicator is missing.
data_rows <- function(x, censored, call) {
  if (inherits(x, "Surv")) {
    if (!is.null(censored))
      fail("give the censoring either in the Surv object or in 'censored', not in both", call)
    type <- attr(x, "type")
    m <- unclass(x)
    if (!is.matrix(m) || !is.numeric(m) || is.null(type))
      fail("'x' is not a valid Surv object", call)
    n <- nrow(m)
    s <- m[, ncol(m)]
    entry <- rep(0, n)
    if (identical(type, "right") || identical(type, "counting")) {
      # Surv(time, event) and Surv(start, stop, event): event 1 observed,
      # 0 right-censored; start is the entry time (0: none).
      if (identical(type, "counting")) {
        entry <- m[, 1L]
        t <- m[, 2L]
      } else {
        t <- m[, 1L]
      }
      s[!(s %in% c(0, 1))] <- NA
      exact <- s == 1
      lo <- t
      hi <- ifelse(exact, t, Inf)
    } else if (identical(type, "left")) {
      # Surv(time, event, type = "left"): 0 means left-censored at time.
      t <- m[, 1L]
      s[!(s %in% c(0, 1))] <- NA
      exact <- s == 1
      lo <- ifelse(exact, t, 0)
      hi <- t
    } else if (identical(type, "interval")) {
      # Surv(time, time2, event, type = "interval") and type = "interval2"
      # (which Surv stores as "interval"): status 0 right-censored at time1,
      # 1 observed at time1, 2 left-censored at time1, 3 in (time1, time2]
      # (an interval of width 0 is an exact time).
      t1 <- m[, 1L]
      t2 <- m[, 2L]
      s[!(s %in% 0:3)] <- NA
      exact <- s == 1 | (s == 3 & t1 == t2)
      lo <- ifelse(s == 2, 0, t1)
      hi <- ifelse(s == 0, Inf, ifelse(s == 3, t2, t1))
    } else {
      fail(sprintf("Surv objects of type \"%s\" cannot be fitted: use type \"right\", \"left\", \"interval\", \"interval2\" or \"counting\"",
                   type), call)
    }
    return(list(lo = unname(as.double(lo)), hi = unname(as.double(hi)),
                entry = unname(as.double(entry)), exact = unname(exact)))
  }
  if (!is.numeric(x))
    fail("'x' must be a non-empty numeric vector of times, or a Surv object", call)
  t <- as.double(x)
  n <- length(t)
  if (is.null(censored)) {
    cens <- logical(n)
  } else {
    ok <- (is.logical(censored) || is.numeric(censored)) && length(censored) == n &&
      all(censored %in% c(0, 1, NA))
    if (!ok)
      fail("'censored' must be TRUE or FALSE (or 1 or 0) for every time", call)
    cens <- as.logical(censored)
  }
  list(lo = t, hi = ifelse(cens %in% TRUE, Inf, t), entry = rep(0, n), exact = !(cens %in% TRUE),
       bad = is.na(cens))
}

# Stops with a message that says which rows are wrong and how.
check_rows <- function(rows, surv, call) {
  # "1 row of 'x' is ...", "2 rows of 'x' are ...".
  rows_are <- function(bad, one, many) {
    k <- sum(bad)
    sprintf("%d row%s of 'x' %s", k, if (k == 1L) "" else "s", if (k == 1L) one else many)
  }
  if (!is.null(rows$bad) && any(rows$bad))
    fail(sprintf("'censored' must be TRUE or FALSE (or 1 or 0) for every time, but it is NA for %s",
                 sub(" of 'x' ", " ", rows_are(rows$bad, "", ""))), call)
  lo <- rows$lo
  hi <- rows$hi
  entry <- rows$entry
  na <- is.na(lo) | is.na(hi) | is.na(entry) | is.na(rows$exact)
  if (any(na))
    fail(sprintf("%s NA or NaN: remove %s or give %s weight 0%s",
                 rows_are(na, "is", "are"), if (sum(na) == 1L) "it" else "them",
                 if (sum(na) == 1L) "it" else "them",
                 if (surv) " (Surv() also gives NA where an interval ends before it starts or an entry is not before its exit)" else ""),
         call)
  exact <- rows$exact
  if (any(bad <- exact & !(lo > 0 & lo < Inf)))
    fail(sprintf("exact times must be positive and finite: %s", rows_are(bad, "is not", "are not")),
         call)
  if (any(bad <- lo < 0 | hi < 0 | entry < 0))
    fail(sprintf("times must not be negative: %s", rows_are(bad, "has a negative time", "have negative times")),
         call)
  if (any(bad <- !exact & lo == Inf))
    fail(sprintf("censoring times must be finite: %s", rows_are(bad, "is censored at Inf", "are censored at Inf")),
         call)
  if (any(bad <- lo > hi))
    fail(sprintf("an interval must not end before it starts: %s", rows_are(bad, "does", "do")), call)
  if (any(bad <- !exact & hi == 0))
    fail(sprintf("left-censoring times must be positive: %s", rows_are(bad, "is left-censored at 0", "are left-censored at 0")),
         call)
  if (any(bad <- entry > 0 & !(entry < lo)))
    fail(sprintf("an entry time must be before the exit time: %s", rows_are(bad, "is not", "are not")),
         call)
}

# A power of 2 near the weighted mean of the positive finite times v (1 if
# there are none): dividing by it is exact. The mean is formed relative to
# the largest time and weight, so that it overflows for no data.
unit_scale <- function(v, w) {
  if (!length(v))
    return(1)
  vmax <- max(v)
  p <- w / max(w)
  m <- sum(p * (v / vmax)) / sum(p) * vmax
  if (!(m > 0 && m < Inf))
    m <- exp(sum(p * log(v)) / sum(p))
  2^min(1023, max(-1022, round(log2(m))))
}

# Equal points merged into one with the sum of their weights, sorted.
merge_points <- function(t, w) {
  if (!length(t))
    return(list(t = double(), w = double()))
  o <- order(t)
  t <- t[o]
  first <- c(TRUE, t[-1L] != t[-length(t)])
  list(t = t[first], w = as.vector(rowsum(w[o], cumsum(first), reorder = FALSE)))
}

merge_intervals <- function(a, b, w) {
  if (!length(a))
    return(list(a = double(), b = double(), w = double()))
  o <- order(a, b)
  a <- a[o]
  b <- b[o]
  n <- length(a)
  first <- c(TRUE, a[-1L] != a[-n] | b[-1L] != b[-n])
  list(a = a[first], b = b[first], w = as.vector(rowsum(w[o], cumsum(first), reorder = FALSE)))
}

# The distinct points of the left-censoring times and interval ends, sorted,
# and where each of c(xl, ia, ib) is among them.
gradient_points <- function(xl, ia, ib) {
  p <- c(xl, ia, ib)
  if (!length(p))
    return(list(y = NULL, at = NULL))
  y <- sort(unique(p))
  list(y = y, at = match(p, y))
}

# A weighted sample for the starting values of the optimiser, on the unit
# scale: exact times, right-censored ones at their time, left-censored ones
# at half theirs and intervals at their middle.
shape_sample <- function(d) {
  t <- c(d$xo, d$xc, d$xl / 2, (d$ia + d$ib) / 2)
  w <- c(d$wo, d$wc, d$wl, d$iw)
  o <- order(t)
  list(t = t[o], w = w[o])
}

# The chunks of d: chunk k holds the merged rows (k - 1) C + 1 .. k C of
# the groups laid end to end (exact, right, truncation, left, interval), as
# ranges of each group, with the gradient points of its left and interval
# rows.
chunk_layout <- function(d, sizes) {
  total <- sum(sizes)
  ends <- cumsum(sizes)
  starts <- ends - sizes
  K <- (total + fit_chunk_rows - 1L) %/% fit_chunk_rows
  lapply(seq_len(K), function(k) {
    first <- (k - 1) * fit_chunk_rows + 1
    last <- min(k * fit_chunk_rows, total)
    from <- pmax(first, starts + 1) - starts
    to <- pmin(last, ends) - starts
    ranges <- lapply(1:5, function(g) if (from[g] <= to[g]) seq.int(from[g], to[g]) else integer())
    names(ranges) <- c("o", "c", "t", "l", "i")
    g <- gradient_points(d$xl[ranges$l], d$ia[ranges$i], d$ib[ranges$i])
    list(ranges = ranges, gy = g$y, gat = g$at)
  })
}

# The groups of one chunk (ch NULL: all of d), as piece_loglik takes them.
chunk_piece <- function(d, ch) {
  if (is.null(ch))
    return(d[c("xo", "wo", "xc", "wc", "xt", "wt", "xl", "wl", "ia", "ib", "iw", "gy", "gat")])
  r <- ch$ranges
  list(xo = d$xo[r$o], wo = d$wo[r$o], xc = d$xc[r$c], wc = d$wc[r$c],
       xt = d$xt[r$t], wt = d$wt[r$t], xl = d$xl[r$l], wl = d$wl[r$l],
       ia = d$ia[r$i], ib = d$ib[r$i], iw = d$iw[r$i], gy = ch$gy, gat = ch$gat)
}

# The log-likelihood on the unit scale, with its gradient in (prob, rate)
# when gradient is TRUE (value first; prob as free coordinates). stepped =
# TRUE propagates the chain from point to point for the exact, right-
# censored and truncation terms and for every gradient (fast, relative
# error about 1e-13, which the optimiser uses); FALSE evaluates each point
# by the exact engine (the reported log-likelihood). The values of the left
# and interval terms are always the exact engine's.
fit_loglik <- function(d, prob, rate, gradient = FALSE, stepped = TRUE) {
  prob <- as.double(prob)
  rate <- as.double(rate)
  threads <- if (is.null(d$threads)) 1L else d$threads
  # Data may hold some exact points apart (d$apart: the other exact points
  # xo, wo, the piece of those held apart, with the fields of chunk_piece,
  # and a function of the rates that says whether to do so): far-apart
  # points, which the exact engine evaluates in less time than stepping
  # from one to the next takes for some Coxians.
  if (!is.null(d$apart)) {
    rest <- d
    rest$apart <- NULL
    if (!isTRUE(stepped) || !d$apart$exact(rate))
      return(fit_loglik(rest, prob, rate, gradient, stepped))
    rest$xo <- d$apart$xo
    rest$wo <- d$apart$wo
    return(fit_loglik(rest, prob, rate, gradient, stepped) +
             piece_loglik(d$apart$piece, prob, rate, gradient, FALSE, threads))
  }
  if (!is.null(d$cluster))
    return(cluster_loglik(d$cluster, prob, rate, gradient, stepped, threads))
  if (is.null(d$chunks))
    return(piece_loglik(d, prob, rate, gradient, stepped, threads))
  add_chunks(lapply(d$chunks, function(ch)
    piece_loglik(chunk_piece(d, ch), prob, rate, gradient, stepped, threads)))
}

# The chunks' vectors added in chunk order.
add_chunks <- function(values) {
  total <- values[[1L]]
  for (v in values[-1L])
    total <- total + v
  total
}

# The value (and gradient) of one piece of the data: the exact and right-
# censored points in one native call, the truncation points in a second;
# the left and interval terms from the exact engine on the log scale, their
# gradient from one more native call over the distinct end points, since
# d log F(b) = -(S(b)/F(b)) d log S(b) and
# d log(S(a) - S(b)) = (S(a) d log S(a) - S(b) d log S(b)) / P.
piece_loglik <- function(p, prob, rate, gradient, stepped, threads) {
  pn <- length(rate)
  out <- if (gradient) double(1L + 2L * pn) else 0
  # in a forked child (a fork cluster's worker too) OpenMP has no threads
  if (threads > 1L && in_forked_child())
    threads <- 1L
  native <- function(x, w, y, v, grad)
    .Call(sorvane_fit_loglik, x, w, y, v, prob, rate, grad, threads, stepped)
  if (length(p$xo) || length(p$xc))
    out <- out + native(p$xo, p$wo, p$xc, p$wc, gradient)
  if (length(p$xt))
    out <- out + native(double(), double(), p$xt, -p$wt, gradient)
  nl <- length(p$xl)
  ni <- length(p$iw)
  if (!nl && !ni)
    return(out)
  y <- p$gy
  at <- p$gat
  il <- at[seq_len(nl)]
  ia <- at[nl + seq_len(ni)]
  ib <- at[nl + ni + seq_len(ni)]
  lS <- if (gradient || ni) log_upper(y, prob, rate)
  lF <- rep(NA_real_, length(y))
  value <- 0
  if (nl) {
    lF[il] <- log_lower(y[il], prob, rate)
    value <- value + sum(p$wl * lF[il])
  }
  if (ni) {
    lP <- interval_log_prob(p$ia, p$ib, lS[ia], lS[ib], function(j) {
      need <- unique(c(ia[j], ib[j]))
      need <- need[is.na(lF[need])]
      lF[need] <<- log_lower(y[need], prob, rate)
      cbind(lF[ia[j]], lF[ib[j]])
    }, prob, rate)
    value <- value + sum(p$iw * lP)
  }
  out[1L] <- out[1L] + value
  if (gradient) {
    v <- c(if (nl) -p$wl * exp(lS[il] - lF[il]),
           if (ni) p$iw * exp(lS[ia] - lP), if (ni) -p$iw * exp(lS[ib] - lP))
    gw <- as.vector(rowsum(v, at, reorder = TRUE))
    out[-1L] <- out[-1L] + native(double(), double(), y, gw, TRUE)[-1L]
  }
  out
}

# log P(a < T <= b) without cancellation, from log S at a and b (lSa, lSb)
# and, for the intervals j that need them, log F at a and b (the columns of
# logF(j)): in the upper part, log S(a) + log(1 - S(b)/S(a)) where S(b)/S(a)
# <= 1/2; in the lower part, log F(b) + log(1 - F(a)/F(b)) where F(a)/F(b)
# <= 1/2; otherwise (a narrow interval in the body) a sum of non-negative
# terms (body_log_prob). width: b - a, where the caller has it more exactly
# than the difference of the rounded ends (ends scaled by a factor that is
# not a power of 2).
interval_log_prob <- function(a, b, lSa, lSb, logF, prob, rate, width = b - a) {
  lP <- lSa + log1p(-exp(lSb - lSa))
  rest <- which(!(lSb - lSa <= -log(2)))
  if (!length(rest))
    return(lP)
  F <- logF(rest)
  lower <- F[, 1L] - F[, 2L] <= -log(2)
  lP[rest[lower]] <- F[lower, 2L] + log1p(-exp(F[lower, 1L] - F[lower, 2L]))
  body <- rest[!lower]
  if (length(body))
    lP[body] <- body_log_prob(a[body], b[body], prob, rate, width[body])
  lP
}

# log P(a < T <= b) as log sum_j R_j q_j(a) F_j(b - a): the chain is in
# phase j at time a, not having stopped, with probability R_j q_j(a), where
# R_j = sum(prob[j:pn]) and q_j(a) = dcox(a, e_j, rate[1:j]) / rate[j] (the
# chain that never stops is in phase j at a); from there it stops within
# b - a with the probability F_j(b - a) of the Coxian of phases j..pn with
# stopping probabilities prob[j:pn] / R_j. Every term is non-negative, so
# no digits cancel however narrow the interval; b - a is exact for narrow
# intervals (b <= 2a).
body_log_prob <- function(a, b, prob, rate, width = b - a) {
  pn <- length(rate)
  R <- rev(cumsum(rev(prob)))
  terms <- matrix(-Inf, length(a), pn)
  for (j in seq_len(pn)) {
    if (!(R[j] > 0))
      next
    lq <- log_density(a, c(double(j - 1L), 1), rate[seq_len(j)]) - log(rate[j])
    tail <- j:pn
    terms[, j] <- log(R[j]) + lq + log_lower(width, prob[tail] / R[j], rate[tail])
  }
  top <- terms[, 1L]
  for (j in seq_len(pn)[-1L])
    top <- pmax(top, terms[, j])
  top + log(rowSums(exp(terms - top)))
}

# The exact engine on the log scale.
log_density <- function(x, prob, rate)
  exact_values(coxian_quantity$density, x, coxian_args(prob, rate, NULL, defer = TRUE), TRUE, "x", NULL)
log_lower <- function(x, prob, rate)
  exact_values(coxian_quantity$lower, x, coxian_args(prob, rate, NULL, defer = TRUE), TRUE, "q", NULL)
log_upper <- function(x, prob, rate)
  exact_values(coxian_quantity$upper, x, coxian_args(prob, rate, NULL, defer = TRUE), TRUE, "q", NULL)

# The exponential's maximum in closed form on the unit scale (exact, right-
# censored and truncated rows: the weight of the exact times over the time
# at risk); NULL where there is none (left or interval censoring).
fit_exponential <- function(d) d$exponential

# The workers of a cluster: each receives its chunks once (chunk k goes to
# worker (k - 1) mod (number of workers) + 1) and keeps them, under a key,
# until the next fit gives it others; an evaluation sends only the Coxian
# and gets back each chunk's vector, which are then added in chunk order as
# in one process.
fit_store <- new.env(parent = emptyenv())
cluster_serial <- new.env(parent = emptyenv())

cluster_setup <- function(d, cluster, call) {
  if (!inherits(cluster, "cluster"))
    fail("'cluster' must be a cluster made by package parallel (parallel::makeCluster), or NULL", call)
  chunks <- if (is.null(d$chunks)) list(NULL) else d$chunks
  K <- length(chunks)
  nw <- length(cluster)
  owner <- (seq_len(K) - 1L) %% nw + 1L
  serial <- if (is.null(cluster_serial$n)) 1 else cluster_serial$n + 1
  cluster_serial$n <- serial
  key <- sprintf("%d:%.0f", Sys.getpid(), serial)
  parcels <- lapply(seq_len(nw), function(i)
    list(key = key, pieces = lapply(chunks[owner == i], chunk_piece, d = d)))
  sent <- tryCatch(parallel::clusterApply(cluster, parcels, fit_worker_store),
                   error = function(e) e)
  if (inherits(sent, "error"))
    fail(sprintf("the workers of 'cluster' could not take the data (%s): they need package sorvane from the same library, e.g. parallel::clusterCall(cl, .libPaths, .libPaths())",
                 conditionMessage(sent)), call)
  list(cl = cluster, key = key, owner = owner)
}

fit_worker_store <- function(parcel) {
  fit_store$key <- parcel$key
  fit_store$pieces <- parcel$pieces
  NULL
}

fit_worker_loglik <- function(key, prob, rate, gradient, stepped, threads) {
  if (!identical(fit_store$key, key))
    stop("this worker no longer holds the data of the fit: another fit has used the cluster since",
         call. = FALSE)
  lapply(fit_store$pieces, piece_loglik, prob = prob, rate = rate, gradient = gradient,
         stepped = stepped, threads = threads)
}

cluster_loglik <- function(cl, prob, rate, gradient, stepped, threads) {
  parts <- parallel::clusterCall(cl$cl, fit_worker_loglik, cl$key, prob, rate, gradient,
                                 stepped, threads)
  values <- vector("list", length(cl$owner))
  for (i in seq_along(parts))
    values[cl$owner == i] <- parts[[i]]
  add_chunks(values)
}
