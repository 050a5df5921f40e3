# fitcox_dist.R: the Coxian closest to a given density in Kullback-Leibler
# divergence.
#
# KL(f || g) = int f log f - int f log g, so the Coxian g closest to f
# maximises int f log g: a log-likelihood whose observations are the nodes
# x_i of a quadrature rule for f, with weights w_i f(x_i). fitcox fits it.
#
# The rule: the support [lower, upper] is cut at the breaks and at the edges
# of the regions where f is 0 (found by bisection), and each piece is
# scanned on a logarithmic grid of distances from its ends. The scan places
# the first panels: at the decades of the distance over the range where f
# carries its mass, around every local maximum of the mass per unit log
# distance, and, towards an infinite upper end, until that mass has fallen
# below 1e-20 of its largest value. Each panel is then refined while its
# Gauss-Legendre sum and the sum over its two parts disagree. Panels are
# integrated in s = sqrt(distance to the nearer end of their piece: lower,
# a break, an edge or upper), which makes an x^(-1/2) singularity at that
# end smooth; the panel that touches the end is split geometrically towards
# it, which grades the mesh for stronger singularities. No panel crosses a
# break. The divergence, the area between the densities and the moments are
# integrated by rules refined for their own integrands.

fitcox_dist <- function(d, pn, breaks = NULL, lower = 0, upper = Inf, n = 8L,
                        control = list(), ...) {
  call <- match.call()
  here <- sys.call()
  if (!is.function(d))
    fail("'d' must be a density function of x, such as dweibull or function(x) dgamma(x, 2)", here)
  if (missing(pn))
    fail("'pn' must be given: the number of phases, or a vector of them", here)
  if (!is.numeric(pn) || !length(pn) || anyNA(pn) || any(pn < 1) || any(pn != trunc(pn)) ||
      any(pn > 64))
    fail("'pn' must be whole numbers of phases between 1 and 64", here)
  pn <- sort(unique(as.integer(pn)))
  if (!is.numeric(lower) || length(lower) != 1L || !is.finite(lower) || lower < 0)
    fail("'lower' must be a single finite number, at least 0 (a Coxian has no mass below 0)", here)
  if (!is.numeric(upper) || length(upper) != 1L || is.na(upper))
    fail("'upper' must be a single number, Inf for none", here)
  if (lower >= upper)
    fail(sprintf("'lower' (%g) must be less than 'upper' (%g)", lower, upper), here)
  if (!is.null(breaks)) {
    if (!is.numeric(breaks) || anyNA(breaks))
      fail("'breaks' must be a numeric vector without NA", here)
    outside <- breaks[breaks <= lower | breaks >= upper]
    if (length(outside))
      fail(sprintf("'breaks' must lie strictly between 'lower' and 'upper' (%g, %g), not at %s",
                   lower, upper, paste(format(outside), collapse = ", ")), here)
  }
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n != trunc(n) || n < 2 || n > 100)
    fail("'n', the Gauss-Legendre nodes of a panel, must be a whole number from 2 to 100", here)
  if (!is.list(control))
    fail("'control' must be a list", here)
  divtol <- if (is.null(control$divtol)) 1e-3 else control$divtol
  if (!is.numeric(divtol) || length(divtol) != 1L || is.na(divtol) || divtol <= 0 || divtol >= 1)
    fail("control$divtol, the relative accuracy of the divergence, must be a number between 0 and 1", here)
  control$divtol <- NULL
  args <- list(...)
  dens <- dist_density(d, args, here)
  rule <- dist_rule(dens, lower, upper, breaks, n, here)
  total <- rule$total
  if (abs(total - 1) > 1e-6)
    warning(simpleWarning(sprintf(paste0(
      "the density integrates to %.10g on [%g, %g], not 1: it has been divided by that ",
      "(is it normalised, and is all its mass between 'lower' and 'upper'?)"),
      total, lower, upper), here))
  # The target's moments, NA where the scan says they do not converge.
  target <- vapply(1:3, function(k) dist_moment(rule, dens, k), 0)
  # Weights of order 1 each: the log-likelihood is then that of as many
  # observations as there are nodes, the scale fitcox's tolerances expect.
  nodes <- dist_fit_nodes(rule)
  fits <- lapply(dist_fit(nodes, dist_accuracy(rule, dens), divtol, pn, control, here, call),
                 function(fit) {
    measures <- dist_measures(rule, dens, fit$prob, fit$rate)
    list(fit = fit, measures = measures, loglik = dist_loglik(rule, fit$prob, fit$rate))
  })
  divergence <- vapply(fits, function(f) f$measures$divergence, 0)
  area <- vapply(fits, function(f) f$measures$area, 0)
  # The smallest divergence; a fit with more phases must improve on one with
  # fewer by more than the rule's accuracy to be preferred.
  best <- which(divergence <= min(divergence) + 1e-12)[1L]
  chosen <- fits[[best]]
  fit <- chosen$fit
  table <- if (length(pn) > 1L)
    data.frame(pn = pn, df = 2L * pn - 1L, divergence = divergence, area = area,
               converged = vapply(fits, function(f) f$fit$converged, NA))
  fit_moments <- mcox(1:3, fit$prob, fit$rate)
  moments <- rbind(target = target, fit = fit_moments)
  colnames(moments) <- c("mean", "second", "third")
  fit$loglik <- chosen$loglik
  fit$table <- table
  fit$divergence <- chosen$measures$divergence
  fit$area <- area[best]
  fit$moments <- moments
  fit$moment_error <- structure(fit_moments / target - 1, names = colnames(moments))
  fit$target <- list(density = dist_label(call), lower = lower, upper = upper,
                     breaks = if (length(breaks)) sort(unique(as.double(breaks))),
                     cuts = rule$cuts, total = total, nodes = length(nodes$x))
  fit$density <- normalised_density(d, args, total)
  class(fit) <- c("coxfit_dist", "coxfit")
  fit
}

# ---------------------------------------------------------------------------
# The fit.

# The Coxian fits of the sizes pn to the nodes (x, weights w, density f)
# as fitcox makes them (the same starts, sizes grown one from another),
# with the tests of convergence on the divergence's scale (below; accuracy
# is dist_accuracy's estimate of the quadrature's error, divtol the
# divergence's relative accuracy), for the nodes of a quadrature rule: a
# few hundred points of fractional weight, the sizes asked for fitted in
# one pass, and no standard errors (the points are not a sample).
# Returns, for each size, the fit on the data's scale: prob, rate, and
# whether and how it converged (the caller adds int f log g, from the whole
# rule).
dist_fit <- function(nodes, accuracy, divtol, pn, control, here, call) {
  ctl <- fit_control(control, here)
  # Fresh Hessian differences at every iterate (rank-one updates led to
  # poorer points on these nearly flat objectives), with steps relative to
  # small stopping probabilities and columns for parameters about to leave
  # a bound (fitcox.R, fit_run, says why).
  ctl$hessian_updates <- FALSE
  ctl$prob_steps <- TRUE
  ctl$bound_columns <- TRUE
  d <- fit_data(nodes$x, nodes$w, NULL, here)
  d$threads <- fit_threads(ctl$threads, here)
  # The objective is the mean log-density of the Coxian over the nodes,
  # int f log g by the rule: its maximum is worth pursuing only to the
  # accuracy of the divergence, KL = int f log f - int f log g. Below the
  # quadrature's own error the nodes' objective no longer follows the
  # divergence (fast phases placed for the nodes: Weibull(1.5) at 16
  # phases gained 9e-8 on the nodes along a "ridge" while the divergence
  # rose from 6.2e-8 to 8.4e-8), and below divtol times the divergence a
  # gain changes none of its digits that matter. A Newton run that gains
  # less than the larger of the two ends the fit, at its maximum to that
  # accuracy.
  N <- d$nobs
  entropy <- sum(nodes$w * log(nodes$f)) / sum(nodes$w)
  ctl$gain_floor <- function(fit) {
    mean_log_g <- fit$loglik / N - log(d$scale)
    N * max(divtol * (entropy - mean_log_g), accuracy(fit$prob, fit$rate / d$scale, mean_log_g))
  }
  # The gradient test on the same scale: the free parameters are of order
  # 1 (log rates, their increments, stopping probabilities), so a gradient
  # g of the mean log-density may still gain about g over a step of that
  # size. Against a divergence of 1e-7, control$gradtol (1e-5 by default,
  # for a log-likelihood of n points) passed at points that a longer run
  # improved fivefold (9 phases left where the padded fit of 8 was); it is
  # taken to divtol times the divergence where that is smaller, and not
  # below the quadrature's error, where the gradient is its noise.
  # A size asked for never ends on the gradient test: along these flat
  # valleys a gradient of 1e-10 may still leave a gain of 1e-9, and only a
  # Newton run that gains less than the floor above bounds how far the fit
  # is from its maximum (Weibull(1.5) at 12 phases passed the gradient test
  # 2.6e-9 above a point a longer run on a finer rule reached, where the
  # quadrature's error is 5.7e-9). Sizes fitted on the way keep the test.
  gradtol <- ctl$gradtol
  ctl$gradtol_at <- function(fit) {
    if (fit$pn %in% pn)
      return(0)
    mean_log_g <- fit$loglik / N - log(d$scale)
    kl <- entropy - mean_log_g
    min(gradtol, max(divtol * kl, accuracy(fit$prob, fit$rate / d$scale, mean_log_g), 1e-12))
  }
  # The coarse data (merged nodes, on rules of thousands) hold their own
  # tail apart, so that either engine sees the same points.
  dc <- fit_coarse(d)
  if (!is.null(dc))
    dc <- dist_apart(dc)
  d <- dist_apart(d)
  ladder <- c(1L, 2L, 3L, 4L, 6L, 8L, 12L, 16L, 24L, 32L, 48L, 64L)
  sizes <- sort(union(pn, ladder[ladder < max(pn)]))
  # A largest size off the ladder grows from a full fit of one phase fewer
  # (fitted on the way, not lightly as fitcox fits the sizes on the way):
  # it starts from that fit padded and ends no worse, where grown from a
  # light fit of the rung below it often stayed near that (lognormal(0, 0.8)
  # at 9 and 11 phases: 1.2e-4 grown from a light fit of 8, 1.2e-5 and
  # 6.9e-6 from full fits of 8 and 10; lognormal(0, 1.8) at 13 and 15:
  # 3.2e-5 and 4.1e-6). Sizes on the ladder grow by half from the rung
  # before and keep its light fit: fitted in full it made 16 phases of
  # lognormal(0, 0.8) three times slower and no better.
  below <- if (max(pn) %in% ladder) 0L else max(pn) - 1L
  sizes <- sort(union(sizes, below[below > 0L]))
  fits <- vector("list", max(pn))
  pool <- list()
  last <- NULL
  bar <- fit_progress(sizes)
  for (k in sizes) {
    grown <- fit_phases(d, dc, k, pool, last, NULL, ctl, light = !(k %in% pn) && k != below)
    fits[[k]] <- grown$fit
    pool <- grown$pool
    last <- grown$fit
    bar(k)
  }
  lapply(fits[pn], function(f) {
    if (!f$converged && !is.null(f$within)) {
      f$converged <- TRUE
      f$message <- sprintf(paste0(
        "converged to the divergence's accuracy: a fresh Newton run gained less than %.2g in ",
        "the mean log-density (the larger of divtol = %.2g times the divergence and the ",
        "quadrature's error at the fit)"), f$within / N, divtol)
    }
    if (!f$converged)
      warning(simpleWarning(sprintf("fitcox_dist with pn = %d: %s", f$pn, f$message), here))
    names_par <- c(paste0("prob", seq_len(f$pn)), paste0("rate", seq_len(f$pn)))
    structure(list(prob = f$prob, rate = f$rate / d$scale, loglik = NA_real_, df = 2L * f$pn - 1L,
                   nobs = NA_real_, pn = f$pn, converged = f$converged,
                   iterations = f$iterations, message = f$message,
                   vcov = matrix(NA_real_, 2L * f$pn, 2L * f$pn,
                                 dimnames = list(names_par, names_par)),
                   call = call, table = NULL, data = NULL),
              class = "coxfit")
  })
}

# The nodes of the tail, from far times the mean on, may be held apart
# from the others for the exact engine. The stepped log-likelihood crosses
# each gap between nodes in steps of c h <= 8, c the largest rate of the
# phases that still carry mass there (a head of fast phases is dropped once
# it has decayed to 2^-60 against the next slower phase, which for a
# cluster of nearly equal rates takes a long time), or in one jump of the
# cost of about 32 max(1, pn / 4) steps. The exact engine's gradient costs
# about pn^2 / 48 steps a node (measured), whatever the gap. At each evaluation the tail goes to the
# engine that this model says is cheaper there (a choice by the rates
# alone, so the fit is deterministic). The starts see every node
# (d$sample).
dist_apart <- function(d, far = 20) {
  mean_time <- sum(d$xo * d$wo) / sum(d$wo)
  tail <- d$xo > far * mean_time
  if (!any(tail) || all(tail))
    return(d)
  x_tail <- d$xo[tail]
  from <- max(d$xo[!tail])
  gaps <- diff(c(from, x_tail))
  starts <- c(from, x_tail[-length(x_tail)])
  exact <- function(rate) {
    pn <- length(rate)
    r <- sort(rate, decreasing = TRUE)
    # Where the head before phase j (a drop in rate) decays below 2^-60 of
    # the phases after it, and so the rate c in force after that time.
    j <- which(r[-1L] < r[-pn]) + 1L
    c_at <- rep(r[1L], length(starts))
    if (length(j)) {
      when <- cummax(log(2^60) / (r[j - 1L] - r[j]))
      k <- findInterval(starts, when)
      c_at[k > 0] <- r[j[k[k > 0]]]
    }
    jump <- 32 * max(1, pn %/% 4)
    steps <- sum(pmin(ceiling(c_at * gaps / 8), jump))
    steps > length(x_tail) * max(2, pn^2 / 48)
  }
  d$sample <- fit_sample(d)
  d$apart <- list(xo = d$xo[!tail], wo = d$wo[!tail], exact = exact,
                  piece = list(xo = x_tail, wo = d$wo[tail], xc = double(), wc = double(),
                               xt = double(), wt = double(), xl = double(), wl = double(),
                               ia = double(), ib = double(), iw = double(), gy = double(),
                               gat = integer()))
  d
}

# d(x, ...) / total, in an environment that holds only these three.
normalised_density <- function(d, args, total) {
  force(d)
  force(args)
  force(total)
  function(x) do.call(d, c(list(x), args)) / total
}

# The density as a checked function of x: d(x, ...) must be a numeric
# vector as long as x, with no NA or NaN, negative value or Inf.
dist_density <- function(d, args, call) {
  function(x) {
    if (!length(x))
      return(double())
    y <- do.call(d, c(list(x), args))
    if (!is.numeric(y) || length(y) != length(x))
      fail(sprintf("'d' must return a numeric vector as long as x (the density at each x), not %s",
                   if (is.numeric(y)) sprintf("one of length %d for %d points", length(y), length(x))
                   else sprintf("an object of class \"%s\"", class(y)[1L])), call)
    at <- function(i) format(x[i][1L], digits = 15)
    if (anyNA(y))
      fail(sprintf(paste0("'d' returned NaN or NA at x = %s: a density must be a number wherever ",
                          "it is evaluated, 0 where it underflows (or set 'lower' and 'upper' ",
                          "around where it can be evaluated)"), at(is.na(y))), call)
    if (any(y < 0))
      fail(sprintf("'d' returned a negative value (%g) at x = %s: a density is never negative",
                   y[y < 0][1L], at(y < 0)), call)
    if (any(y == Inf))
      fail(sprintf(paste0("'d' returned Inf at x = %s: a density must be finite where it is ",
                          "evaluated (a singularity is allowed at 'lower' or at a break, where it ",
                          "is not evaluated)"), at(y == Inf)), call)
    as.double(y)
  }
}

# "dlnorm(sdlog = 0.8)" from the call, for the print method.
dist_label <- function(call) {
  args <- as.list(call)[-1L]
  d <- paste(deparse(args$d, width.cutoff = 60L), collapse = " ")
  known <- c("d", "pn", "breaks", "lower", "upper", "n", "control")
  extra <- args[!names(args) %in% known & nzchar(names(args))]
  if (!length(extra))
    return(d)
  shown <- vapply(extra, function(e) paste(deparse(e, width.cutoff = 60L), collapse = " "), "")
  sprintf("%s(%s)", d, paste(names(extra), shown, sep = " = ", collapse = ", "))
}

# ---------------------------------------------------------------------------
# The quadrature.

# Gauss-Legendre nodes and weights on [-1, 1]: Newton's method on the
# three-term recurrence of the Legendre polynomials from Tricomi's first
# approximation, to the rounding unit.
gauss_legendre <- function(n) {
  i <- seq_len(n)
  t <- cos(pi * (i - 0.25) / (n + 0.5))
  legendre <- function(t) {
    p0 <- rep(1, length(t))
    p1 <- t
    for (k in 2:n) {
      p2 <- ((2 * k - 1) * t * p1 - (k - 1) * p0) / k
      p0 <- p1
      p1 <- p2
    }
    list(p = p1, dp = n * (t * p1 - p0) / (t^2 - 1))
  }
  for (iter in 1:100) {
    l <- legendre(t)
    step <- l$p / l$dp
    t <- t - step
    if (max(abs(step)) < 1e-15)
      break
  }
  l <- legendre(t)
  o <- order(t)
  list(t = t[o], w = (2 / ((1 - t^2) * l$dp^2))[o])
}

# The scan of the pieces between consecutive cuts: for each piece, the
# density at distances s from its lower end a (x = a + s) and, when finite,
# from its upper end b (x = b - s), each side up to the midpoint, 8 points a
# decade. The scan covers distances from 1e-30 to 1e30 (times the end, when
# that is larger than 1) and goes on, ten
# decades at a time up to 1e-300 and 1e300, while its outermost point still
# matters: towards the end, while the mass per unit log distance s f there
# is above 1e-20 of the side's largest; away from it, while that of one of
# f, x f, x^2 f or x^3 f is (the moments are judged from the scan). A
# density that cannot be evaluated far out (NaN from Inf * 0) is thus only
# asked there when its tail calls for it.
dist_scan <- function(dens, cuts) {
  step <- 1 / 8
  lapply(seq_len(length(cuts) - 1L), function(i) {
    a <- cuts[i]
    b <- cuts[i + 1L]
    half <- if (is.finite(b)) (b - a) / 2 else Inf
    side <- function(origin, dir) {
      points <- function(e) {
        s <- 10^e
        s <- s[s < half]
        x <- origin + dir * s
        keep <- x != origin & is.finite(x)
        list(s = s[keep], x = x[keep], f = dens(x[keep]))
      }
      sd <- points(seq(-30, 30 + max(0, floor(log10(abs(origin)))), by = step))
      if (is.finite(half)) {
        mid <- list(s = half, x = origin + dir * half)
        mid$f <- dens(mid$x)
        sd <- Map(c, sd, mid)
      }
      matters <- function(v, at) length(v) && is.finite(v[at]) && v[at] >= max(v) + log(1e-20)
      repeat {
        e <- log10(sd$s[1L])
        if (!length(sd$s) || e <= -300 || !matters(log(sd$s) + log(sd$f), 1L))
          break
        more <- points(seq(max(e - 10, -300), e - step / 2, by = step))
        # Nearer than that, the points round to the end itself.
        if (!length(more$s))
          break
        sd <- Map(c, more, sd)
      }
      repeat {
        m <- length(sd$s)
        e <- log10(sd$s[m])
        if (!m || e >= 300 || sd$s[m] >= half)
          break
        far <- vapply(0:3, function(k) matters((k + 1) * log(sd$x) + log(sd$f), m), NA)
        if (!any(far))
          break
        more <- points(seq(e + step, min(e + 10, 300), by = step))
        if (!length(more$s))
          break
        sd <- Map(c, sd, more)
      }
      keep <- !duplicated(sd$x)
      list(origin = origin, dir = dir, s = sd$s[keep], x = sd$x[keep], f = sd$f[keep])
    }
    sides <- list(side(a, 1))
    if (is.finite(b))
      sides[[2L]] <- side(b, -1)
    list(a = a, b = b, sides = sides)
  })
}

# The edges of the regions where the density is 0 inside a piece: between
# consecutive scanned points of which one has density 0 and the other not,
# bisected to the next double; the edge is the point with positive density.
dist_edges <- function(dens, pieces) {
  edges <- double()
  for (p in pieces) {
    x <- unlist(lapply(p$sides, function(sd) sd$x))
    f <- unlist(lapply(p$sides, function(sd) sd$f))
    o <- order(x)
    x <- x[o]
    zero <- f[o] == 0
    change <- which(zero[-1L] != zero[-length(zero)])
    for (i in utils::head(change, 200L)) {
      lo <- x[i]
      hi <- x[i + 1L]
      zero_lo <- zero[i]
      repeat {
        mid <- lo + (hi - lo) / 2
        if (mid <= lo || mid >= hi)
          break
        if ((dens(mid) == 0) == zero_lo) lo <- mid else hi <- mid
      }
      edges <- c(edges, if (zero_lo) hi else lo)
    }
  }
  edges
}

# The pieces of the support and their scans, with the edges of zero regions
# added to the cuts; the pieces that carry mass ("live": their mass per unit
# log distance reaches 1e-20 of the largest) and the scan's rough mean,
# which sets the scale of the first moment in the rule's seeds.
dist_support <- function(dens, lower, upper, breaks, call) {
  cuts <- sort(unique(c(lower, breaks, upper)))
  pieces <- dist_scan(dens, cuts)
  edges <- dist_edges(dens, pieces)
  edges <- edges[edges > lower & edges < upper & !edges %in% cuts]
  if (length(edges)) {
    cuts <- sort(unique(c(cuts, edges)))
    pieces <- dist_scan(dens, cuts)
  }
  lg <- lapply(pieces, function(p) unlist(lapply(p$sides, function(sd) log(sd$s) + log(sd$f))))
  top <- max(unlist(lg), -Inf)
  if (top == -Inf)
    fail(paste0("'d' is 0 at every point where it was evaluated in [lower, upper]: the total ",
                "mass is zero (give 'lower' and 'upper' around the density's mass)"), call)
  live <- vapply(lg, function(v) length(v) > 0 && max(v) >= top + log(1e-20), NA)
  pieces <- pieces[live]
  support <- list(cuts = cuts, pieces = pieces, lower = lower, upper = upper)
  if (!dist_finite(support, 1))
    fail(paste0("the density has no finite mean (x f(x) does not decay by x = 1e300): every ",
                "Coxian is infinitely far from it in Kullback-Leibler divergence"), call)
  # The rough mean, by the trapezoidal rule over the scanned points.
  mass <- 0
  first <- 0
  for (p in pieces) {
    x <- unlist(lapply(p$sides, function(sd) sd$x))
    f <- unlist(lapply(p$sides, function(sd) sd$f))
    o <- order(x)
    x <- x[o]
    f <- f[o]
    dx <- diff(x)
    xf <- x * f
    mass <- mass + sum(dx * (f[-1L] + f[-length(f)]) / 2)
    first <- first + sum(dx * (xf[-1L] + xf[-length(xf)]) / 2)
  }
  support$mean <- if (mass > 0 && is.finite(first / mass) && first > 0) first / mass else 1
  support
}

# The nodes and weights of the fit: the rule's nodes where the density is
# positive, weighted by w f and scaled so that the weights add up to the
# number of nodes (the scale of a sample, which fitcox's tolerances
# expect). Towards an infinite end the rule reaches far into the tail,
# where each further node is costly to the log-likelihood (a long way from
# the one before) and worth nothing to the fit: the nodes are left out from
# where the rest of the tail carries less than eps of the integral of
# f(x) (1 + x / mean). Their share of int f log g is then at most about eps
# (1 + the fit's largest rate times the mean), of the order of 1e-12 for
# any fit near the target.
dist_fit_nodes <- function(rule, eps = 1e-12) {
  live <- rule$f > 0
  x <- rule$x[live]
  w <- rule$w[live] * rule$f[live]
  mu <- sum(w * x) / sum(w)
  v <- w * (1 + x / mu)
  beyond <- rev(cumsum(rev(v)))
  keep <- beyond >= eps * sum(v)
  x <- x[keep]
  w <- w[keep]
  list(x = x, w = w * (length(x) / sum(w)), f = rule$f[live][keep])
}

# The error of the rule's int f log g for a Coxian, estimated against the
# rule on its panels split in two (far more accurate, as in the refinement):
# a function of the Coxian (prob, rate) and the rule's normalised
# int f log g for it (mean_log_g), which returns the absolute difference.
# The split rule's sum is the fit's own log-likelihood of its nodes (the
# stepped engine, fast and exact to about the rounding unit), kept for the
# last Coxian asked, since the tests of one iterate ask twice.
dist_accuracy <- function(rule, dens) {
  parts <- panel_nodes(split_panels(rule$panels), rule$gl)
  x <- as.vector(parts$x)
  wf <- as.vector(parts$w) * dens(x)
  live <- wf > 0
  fine <- fit_data(x[live], wf[live] * (sum(live) / sum(wf[live])), NULL, NULL)
  loglik <- stepped_loglik(fine)
  memo <- new.env(parent = emptyenv())
  function(prob, rate, mean_log_g) {
    key <- c(prob, rate)
    if (!identical(key, memo$key)) {
      memo$key <- key
      memo$value <- loglik(prob, rate * fine$scale, FALSE)[1L] / fine$nobs - log(fine$scale)
    }
    abs(memo$value - mean_log_g)
  }
}

# int f log g over the rule: the mean log-density of the Coxian (prob,
# rate) under the target.
dist_loglik <- function(rule, prob, rate) {
  live <- rule$f > 0
  w <- rule$w[live] * rule$f[live]
  sum(w * dcox(rule$x[live], prob, rate, log = TRUE)) / sum(w)
}

# Whether the k-th moment converges: with an infinite upper end, it does
# not when at the last scanned point where f is positive the mass of x^k f
# per unit log x, x^(k+1) f(x), is still above 1e-20 of its largest value
# while f has underflowed there (below 1e-200) or the scan has reached its
# end (1e300). A piece that ends where f jumps to 0 is no tail.
dist_finite <- function(support, k) {
  if (is.finite(support$upper))
    return(TRUE)
  lg <- function(sd) (k + 1) * log(sd$x) + log(sd$f)
  top <- max(unlist(lapply(support$pieces, function(p) lapply(p$sides, lg))))
  last <- support$pieces[[length(support$pieces)]]
  x <- unlist(lapply(last$sides, function(sd) sd$x))
  f <- unlist(lapply(last$sides, function(sd) sd$f))
  v <- unlist(lapply(last$sides, lg))
  i <- which.max(ifelse(f > 0, x, -Inf))
  !(v[i] >= top + log(1e-20) && (f[i] < 1e-200 || x[i] >= 1e299))
}

# The first panels of a rule for the integrand f(x) exp(logmult(x)), from
# the scan: on each side of each live piece, from the first distance where
# the mass per unit log distance reaches 1e-3 of the largest (nearer the
# end, the panel at the end and its refinement take over) every decade up to
# the last distance where that mass is above 1e-20 of the largest, the
# scanned points either side of each local maximum of that mass above 1e-20
# of the largest, and the decade after the last (where, towards an infinite
# end, the rule ends). Returns a matrix of panels (see panel_s).
dist_seeds <- function(support, logmult) {
  lgs <- lapply(support$pieces, function(p) lapply(p$sides, function(sd)
    log(sd$s) + log(sd$f) + logmult(sd$x)))
  top <- max(unlist(lgs))
  panels <- list()
  for (i in seq_along(support$pieces)) {
    p <- support$pieces[[i]]
    a <- p$a
    b <- p$b
    seeds <- double()
    reached <- c(FALSE, FALSE)
    far_x <- c(NA, NA)
    for (j in seq_along(p$sides)) {
      sd <- p$sides[[j]]
      lg <- lgs[[i]][[j]]
      s <- sd$s
      body <- which(lg >= top + log(1e-3))
      reach <- which(lg >= top + log(1e-20))
      if (!length(reach))
        next
      reached[j] <- TRUE
      first <- if (length(body)) s[min(body)] else s[which.max(lg)]
      last <- s[max(reach)]
      span <- c(ceiling(log10(first)), floor(log10(last)))
      decades <- if (span[1L] <= span[2L]) 10^(span[1L]:span[2L]) else double()
      decades <- decades[decades >= first & decades <= last]
      m <- length(lg)
      k <- seq_len(m)
      peak <- k > 1L & k < m & lg >= top + log(1e-20)
      peak[peak] <- lg[k[peak]] > lg[k[peak] - 1L] & lg[k[peak]] >= lg[k[peak] + 1L]
      around <- s[unique(c(which(peak) - 1L, which(peak) + 1L))]
      far <- 10^(floor(log10(last)) + 1)
      far_x[j] <- sd$origin + sd$dir * far
      seeds <- c(seeds, sd$origin + sd$dir * c(first, decades, around, far))
    }
    if (!any(reached))
      next
    # The rule covers the piece, except beyond the decade after the last
    # reach of a side whose opposite end carries no mass (an infinite end,
    # or one where f is negligible).
    start <- a
    end <- b
    if (!is.finite(b)) {
      end <- far_x[1L]
    } else if (!reached[2L]) {
      end <- min(b, far_x[1L])
    } else if (!reached[1L]) {
      start <- max(a, far_x[2L])
    } else {
      seeds <- c(seeds, (a + b) / 2)
    }
    # Seeds too close to an end or to each other for a panel of their own.
    gap <- function(u) pmax(1e7 * .Machine$double.eps * abs(u), 1e-280)
    seeds <- sort(unique(seeds[seeds > start + gap(start) & seeds < end - gap(end)]))
    if (length(seeds) > 1L)
      seeds <- seeds[c(TRUE, diff(seeds) > gap(seeds[-1L]))]
    ends <- c(start, seeds, end)
    np <- length(ends) - 1L
    lo <- ends[-(np + 1L)]
    hi <- ends[-1L]
    # Each panel is mapped from the nearer end of the piece that the rule
    # reaches: the lower end up to the midpoint, the upper end beyond it.
    from_b <- if (start > a) rep(TRUE, np) else if (end < b) rep(FALSE, np) else lo >= (a + b) / 2
    panels[[length(panels) + 1L]] <- cbind(lo = lo, hi = hi, kind = ifelse(from_b, 2, 1),
                                           origin = ifelse(from_b, b, a))
  }
  do.call(rbind, panels)
}

# Panels are rows (lo, hi, kind, origin): Gauss-Legendre in
# s = sqrt(x - origin) for kind 1 (origin at or below lo) and in
# s = sqrt(origin - x) for kind 2 (origin at or above hi), x = origin +- s^2,
# dx = 2 s ds. The map is analytic away from the origin, and makes an
# inverse square root singularity at the origin smooth. A panel touches its
# origin when that is one of its ends.
panel_s <- function(panels) {
  d_lo <- abs(panels[, 1L] - panels[, 4L])
  d_hi <- abs(panels[, 2L] - panels[, 4L])
  one <- panels[, 3L] == 1
  list(from = sqrt(ifelse(one, d_lo, d_hi)), to = sqrt(ifelse(one, d_hi, d_lo)), one = one)
}

# The nodes and weights of panels as n x m matrices.
panel_nodes <- function(panels, gl) {
  n <- length(gl$t)
  sp <- panel_s(panels)
  half <- (sp$to - sp$from) / 2
  s <- outer(gl$t, half) + rep((sp$from + sp$to) / 2, each = n)
  origin <- rep(panels[, 4L], each = n)
  x <- ifelse(rep(sp$one, each = n), origin + s^2, origin - s^2)
  # Away from 0 the node is rounded to a double; the weight takes the
  # distance of the rounded node (exact: a difference of nearby doubles), so
  # that f(x) 2 s, smooth in s where f has an inverse square root
  # singularity at the origin, is evaluated at a consistent point.
  w <- 2 * gl$w * sqrt(abs(x - origin)) * rep(half, each = n)
  list(x = matrix(x, n), w = matrix(w, n))
}

# Each panel in two: a panel that touches its origin at a fraction 0.15 of
# its width from the origin (a geometric mesh towards it), any other at the
# midpoint in s. Returns the first parts, then the second parts.
split_panels <- function(panels) {
  sp <- panel_s(panels)
  touching <- sp$from == 0
  cut_s <- ifelse(touching, sqrt(0.15) * sp$to, (sp$from + sp$to) / 2)
  origin <- panels[, 4L]
  mid <- ifelse(sp$one, origin + cut_s^2, origin - cut_s^2)
  mid <- pmin(pmax(mid, panels[, 1L]), panels[, 2L])
  rbind(cbind(lo = panels[, 1L], hi = mid, kind = panels[, 3L], origin = origin),
        cbind(lo = mid, hi = panels[, 2L], kind = panels[, 3L], origin = origin))
}

# Whether a panel can still be split: its width is far above the spacing of
# doubles there (further for one that touches its origin, whose first node
# is about 3e-5 of the width from it).
splittable <- function(panels) {
  width <- panels[, 2L] - panels[, 1L]
  touching <- panels[, 1L] == panels[, 4L] | panels[, 2L] == panels[, 4L]
  room <- ifelse(touching, 1e8, 1e4) * .Machine$double.eps *
    pmax(abs(panels[, 1L]), abs(panels[, 2L]))
  width > room & width > 1e-280
}

# Adaptive refinement of the panels for a non-negative integrand h: a panel
# is kept when its sum and the sum over its two parts differ by at most
# tol times the larger of the current estimate of the integral and scale;
# otherwise its parts take its place. Returns the kept panels with their
# nodes x, weights w and values h, the integral by those nodes, the integral
# by the parts of the kept panels (fine: far more accurate, since a kept
# panel's error is about its difference from its parts), the summed
# differences (an estimate of the first's error) and the places where a
# panel could not be split further while still too inaccurate.
dist_refine <- function(h, panels, gl, tol, scale = 0, max_panels = 20000L) {
  evaluate <- function(P) {
    nd <- panel_nodes(P, gl)
    v <- matrix(h(as.vector(nd$x)), nrow(nd$x))
    list(x = nd$x, w = nd$w, v = v, I = colSums(nd$w * v))
  }
  pick <- function(e, keep) list(x = e$x[, keep, drop = FALSE], w = e$w[, keep, drop = FALSE],
                                 v = e$v[, keep, drop = FALSE], I = e$I[keep])
  active <- panels
  current <- evaluate(active)
  kept <- list()
  kept_I <- 0
  kept_fine <- 0
  kept_n <- 0
  error <- 0
  unresolved <- double()
  repeat {
    m <- nrow(active)
    parts <- split_panels(active)
    sub <- evaluate(parts)
    finer <- sub$I[seq_len(m)] + sub$I[m + seq_len(m)]
    diff <- abs(current$I - finer)
    estimate <- kept_I + sum(finer)
    limit <- tol * max(estimate, scale)
    can <- splittable(active)
    # Past max_panels, every panel is kept as it is (and reported).
    full <- kept_n + m + sum(diff > limit & can) > max_panels
    done <- diff <= limit | !can | full
    bad <- which(done & diff > limit)
    if (length(bad))
      unresolved <- c(unresolved, (active[bad, 1L] + active[bad, 2L]) / 2)
    if (any(done)) {
      kept[[length(kept) + 1L]] <- c(list(panels = active[done, , drop = FALSE]), pick(current, done))
      kept_n <- kept_n + sum(done)
      kept_I <- kept_I + sum(current$I[done])
      kept_fine <- kept_fine + sum(finer[done])
      error <- error + sum(diff[done])
    }
    if (all(done))
      break
    go <- which(!done)
    again <- c(go, m + go)
    active <- parts[again, , drop = FALSE]
    current <- pick(sub, again)
  }
  x <- unlist(lapply(kept, function(k) as.vector(k$x)))
  o <- order(x)
  list(panels = do.call(rbind, lapply(kept, function(k) k$panels)),
       x = x[o], w = unlist(lapply(kept, function(k) as.vector(k$w)))[o],
       h = unlist(lapply(kept, function(k) as.vector(k$v)))[o],
       integral = kept_I, fine = kept_fine, error = error, unresolved = unresolved)
}

# The quadrature rule for the density on [lower, upper]: nodes x, weights w
# and density values f, the total mass, the panels and the region they
# cover. The rule is refined for f(x) (1 + x / mean), so that it also
# integrates the first moment, which the fitted Coxian's log-density weighs
# in the tail.
dist_rule <- function(dens, lower, upper, breaks = NULL, n = 8L, call = NULL) {
  support <- dist_support(dens, lower, upper, breaks, call)
  mu <- support$mean
  gl <- gauss_legendre(n)
  seeds <- dist_seeds(support, function(x) log1p(x / mu))
  r <- dist_refine(function(x) dens(x) * (1 + x / mu), seeds, gl, 1e-14)
  dist_unresolved(r, call)
  f <- r$h / (1 + r$x / mu)
  # The total mass by a rule refined for f alone, from the parts of its
  # panels: the normaliser of the target's moments and divergence.
  mass <- dist_refine(dens, r$panels, gl, 1e-15)
  list(x = r$x, w = r$w, f = f, total = mass$fine, panels = r$panels,
       covered = covered_region(r$panels), support = support, gl = gl, cuts = support$cuts,
       call = call)
}

dist_unresolved <- function(r, call) {
  if (length(r$unresolved))
    warning(simpleWarning(sprintf(paste0(
      "the quadrature could not resolve the integrand near x = %s: the density may jump, ",
      "have a kink or be singular there; give such points in 'breaks'"),
      paste(format(utils::head(sort(unique(signif(r$unresolved, 6))), 5L)), collapse = ", ")),
      call))
}

# The k-th moment of the normalised density by a rule refined for x^k f;
# NA when it does not converge.
dist_moment <- function(rule, dens, k) {
  support <- rule$support
  if (!dist_finite(support, k))
    return(NA_real_)
  seeds <- dist_seeds(support, function(x) k * log(x))
  h <- function(x) {
    f <- dens(x)
    ifelse(f > 0, exp(k * log(x) + log(f)), 0)
  }
  r <- dist_refine(h, seeds, rule$gl, 1e-15)
  dist_unresolved(r, rule$call)
  r$fine / rule$total
}

# The union of panels as disjoint intervals (rows lo, hi), in order.
covered_region <- function(panels) {
  panels <- panels[order(panels[, 1L]), , drop = FALSE]
  lo <- panels[, 1L]
  hi <- panels[, 2L]
  start <- c(TRUE, lo[-1L] > hi[-length(hi)])
  end <- c(start[-1L], TRUE)
  cbind(lo = lo[start], hi = hi[end])
}

# The mass of the Coxian outside the region that the rule covers (below
# lower, above upper, in the zero regions of the density and beyond the
# rule's last panel), as a sum of non-negative pieces.
outside_mass <- function(covered, prob, rate) {
  lo <- covered[, 1L]
  hi <- covered[, 2L]
  m <- length(lo)
  # The mass between u and v (u < v), from whichever tail is smaller there.
  between <- function(u, v) {
    lower_tail <- pcox(u, prob, rate) < 0.5
    pm <- ifelse(lower_tail, pcox(v, prob, rate) - pcox(u, prob, rate),
                 pcox(u, prob, rate, lower.tail = FALSE) - pcox(v, prob, rate, lower.tail = FALSE))
    pmax(pm, 0)
  }
  gaps <- if (m > 1L) sum(between(hi[-m], lo[-1L])) else 0
  unname(pcox(lo[1L], prob, rate) + gaps + pcox(hi[m], prob, rate, lower.tail = FALSE))
}

# psi(delta) = delta - 1 + exp(-delta) >= 0, so that f psi(log f - log g)
# = f log(f / g) - f + g; by its series where it would cancel.
psi_log <- function(delta) {
  out <- delta + expm1(-delta)
  small <- abs(delta) < 0.5
  if (any(small)) {
    d <- -delta[small]
    term <- d * d / 2
    sum <- term
    for (k in 3:20) {
      term <- term * d / k
      sum <- sum + term
    }
    out[small] <- sum
  }
  out
}

# The divergence KL(f || g) and the area int |f - g| of the normalised
# density f and the Coxian g. Over the rule's region, KL is the integral of
# f log(f/g) - f + g, which is non-negative everywhere and evaluated from
# log f - log g (dcox on the log scale), so that neither cancellation nor
# underflow where f or g is tiny spoils it; the terms - f + g integrate to
# the Coxian's mass outside the region, which is added back exactly. The
# area's integrand has kinks where the densities cross: the panels are cut
# at the crossings, found by root-finding between the nodes where f - g
# changes sign.
dist_measures <- function(rule, dens, prob, rate) {
  total <- rule$total
  out <- outside_mass(rule$covered, prob, rate)
  kl <- function(x) {
    f <- dens(x) / total
    lg <- dcox(x, prob, rate, log = TRUE)
    v <- exp(lg)
    pos <- f > 0
    if (any(pos)) {
      fp <- f[pos]
      lgp <- lg[pos]
      delta <- log(fp) - lgp
      vp <- fp * psi_log(delta)
      # Where g is much larger than f, exp(-delta) may overflow: f exp(-delta) = g.
      big <- delta < -0.5
      vp[big] <- exp(lgp[big]) - fp[big] * (1 - delta[big])
      v[pos] <- vp
    }
    v
  }
  r_kl <- dist_refine(kl, rule$panels, rule$gl, 1e-15, scale = 1)
  gap <- function(x) dens(x) / total - dcox(x, prob, rate)
  g <- dcox(rule$x, prob, rate)
  fx <- rule$f / total
  diff <- fx - g
  noise <- 64 * .Machine$double.eps * pmax(fx, g)
  sgn <- ifelse(abs(diff) > noise, sign(diff), 0)
  idx <- which(sgn != 0)
  change <- idx[which(sgn[idx][-1L] != sgn[idx][-length(idx)])]
  crossings <- vapply(change, function(i) {
    lo <- rule$x[i]
    hi <- rule$x[idx[match(i, idx) + 1L]]
    stats::uniroot(gap, c(lo, hi), tol = 4 * .Machine$double.eps * abs(hi),
                   maxiter = 200L)$root
  }, 0)
  panels <- cut_panels(rule$panels, crossings)
  r_area <- dist_refine(function(x) abs(gap(x)), panels, rule$gl, 1e-15, scale = 1)
  dist_unresolved(r_kl, rule$call)
  list(divergence = r_kl$fine + out, area = r_area$fine + out)
}

# Panels cut at the given points, the parts keeping the panel's map.
cut_panels <- function(panels, points) {
  for (c in points) {
    i <- which(panels[, 1L] < c & panels[, 2L] > c)
    if (!length(i))
      next
    i <- i[1L]
    p <- panels[i, ]
    panels <- rbind(panels[-i, , drop = FALSE], c(p[1L], c, p[3L], p[4L]), c(c, p[2L], p[3L], p[4L]))
  }
  panels[order(panels[, 1L]), , drop = FALSE]
}

# ---------------------------------------------------------------------------
# Methods.

print.coxfit_dist <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Coxian distribution closest to ", x$target$density,
      " in Kullback-Leibler divergence, ", x$pn, if (x$pn == 1L) " phase" else " phases",
      "\n\n", sep = "")
  m <- rbind(prob = x$prob, rate = x$rate)
  colnames(m) <- paste("phase", seq_len(x$pn))
  print_sig(m, digits, ...)
  cat("\ndivergence KL(target || fit) ", format_sig(x$divergence, digits),
      ", area between the densities ", format_sig(x$area, digits), "\n\n", sep = "")
  mom <- rbind(x$moments, `relative error` = x$moment_error)
  print_sig(mom, digits, ...)
  if (!is.null(x$table)) {
    cat("\nfits compared (the one shown has the smallest divergence):\n")
    print_table(x$table, digits)
  }
  if (!x$converged)
    cat("\nwarning: ", x$message, "\n", sep = "")
  invisible(x)
}

summary.coxfit_dist <- function(object, ...) {
  structure(list(coefficients = cbind(Estimate = coef(object)), pn = object$pn,
                 target = object$target, divergence = object$divergence, area = object$area,
                 moments = object$moments, moment_error = object$moment_error,
                 converged = object$converged, iterations = object$iterations,
                 message = object$message, table = object$table),
            class = "summary.coxfit_dist")
}

print.summary.coxfit_dist <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Coxian distribution closest to ", x$target$density,
      " in Kullback-Leibler divergence, ", x$pn, if (x$pn == 1L) " phase" else " phases",
      " (canonical form: rates in decreasing order)\n\n", sep = "")
  print_sig(x$coefficients, digits, ...)
  cat("\ndivergence ", format_sig(x$divergence, digits), ", area ",
      format_sig(x$area, digits), "\n", sep = "")
  cat("quadrature: ", x$target$nodes, " nodes on [", format(x$target$lower), ", ",
      format(x$target$upper), "]", if (length(x$target$breaks))
        paste0(", cut at ", paste(format_sig(x$target$breaks, digits), collapse = ", ")),
      "\n", sep = "")
  cat(x$message, " (", x$iterations, " iterations)\n\n", sep = "")
  print_sig(rbind(x$moments, `relative error` = x$moment_error), digits, ...)
  if (!is.null(x$table)) {
    cat("\nfits compared:\n")
    print_table(x$table, digits)
  }
  invisible(x)
}

# The target density and the fitted one, from lower to upper or, for an
# infinite upper end, to the fit's 0.99 quantile or the target's, whichever
# is further.
plot.coxfit_dist <- function(x, to = NULL, n = 401L, main = NULL, xlab = "x",
                             ylab = "density", ...) {
  t <- x$target
  if (is.null(to))
    to <- if (is.finite(t$upper)) t$upper else
      max(qcox(0.99, x$prob, x$rate), t$lower + 3 * x$moments["target", "mean"], na.rm = TRUE)
  # The ends moved inwards a little, off a singularity there.
  grid <- seq(t$lower, to, length.out = n)
  step <- grid[2L] - grid[1L]
  grid[1L] <- grid[1L] + step / 1e3
  grid[n] <- grid[n] - step / 1e3
  f <- x$density(grid)
  g <- dcox(grid, x$prob, x$rate)
  if (is.null(main))
    main <- sprintf("%s and its closest Coxian, %d phases", t$density, x$pn)
  # A singularity at an end would flatten the rest: the height is at most
  # three times the largest value past the first 2 % of the range.
  both <- pmax(f, g)
  top <- max(both[is.finite(both)])
  rest <- both[grid > grid[1L] + 0.02 * (to - grid[1L]) & is.finite(both)]
  if (length(rest))
    top <- min(top, 3 * max(rest))
  graphics::plot(grid, f, type = "l", lwd = 2, ylim = c(0, top), main = main, xlab = xlab,
                 ylab = ylab, ...)
  graphics::lines(grid, g, lwd = 2, lty = 2, col = 2)
  graphics::legend("topright", c("target", "Coxian"), lwd = 2, lty = 1:2, col = 1:2, bty = "n")
  invisible(x)
}
