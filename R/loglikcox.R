# loglikcox.R: the log-likelihood of a Coxian for data as fitcox takes
# them, on the data's own time scale, with its gradient: data held in
# pieces are fitted by adding the pieces' values and gradients.

loglikcox <- function(x, prob, rate, weights = NULL, censored = NULL, gradient = TRUE) {
  call <- sys.call()
  pn <- check_coxian(prob, rate, call)
  if (!is.logical(gradient) || length(gradient) != 1L || is.na(gradient))
    fail("'gradient' must be TRUE or FALSE", call)
  d <- fit_data(x, weights, censored, call, scale = 1, fitting = FALSE)
  d$threads <- fit_threads(NULL, call)
  v <- fit_loglik(d, prob, rate, gradient, stepped = FALSE)
  list(loglik = v[1L],
       gradient = if (gradient) structure(v[-1L], names = c(paste0("prob", seq_len(pn)),
                                                            paste0("rate", seq_len(pn)))))
}
