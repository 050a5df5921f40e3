# simulate.R: new data from a fit, as stats::simulate gives them.

# nsim samples of the fit's size, one time per row of its data, from the
# fitted Coxian; the random number state is handled as in simulate.lm: the
# "seed" attribute is the state before (seed NULL) or the seed with the
# generator's kind, and with a seed the caller's stream is left as it was.
simulate.coxfit <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 1 || nsim != trunc(nsim))
    stop("'nsim' must be a positive whole number", call. = FALSE)
  if (is.null(object$data))
    stop("the fit holds no data, so the size of a sample is not known: use rcox(n, fit)",
         call. = FALSE)
  if (!exists(".Random.seed", envir = .GlobalEnv, inherits = FALSE))
    stats::runif(1)
  if (is.null(seed)) {
    state <- get(".Random.seed", envir = .GlobalEnv)
  } else {
    saved <- get(".Random.seed", envir = .GlobalEnv)
    set.seed(seed)
    state <- structure(seed, kind = as.list(RNGkind()))
    on.exit(assign(".Random.seed", saved, envir = .GlobalEnv))
  }
  n <- length(object$data$time)
  nsim <- as.integer(nsim)
  draws <- rcox(n * nsim, object$prob, object$rate)
  out <- as.data.frame(matrix(draws, n, nsim))
  names(out) <- paste0("sim_", seq_len(nsim))
  attr(out, "seed") <- state
  out
}
