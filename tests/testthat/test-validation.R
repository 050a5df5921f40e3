# Argument checks: errors that name the argument, and stats' NaN-with-warning
# for values of the first argument outside its domain.

test_that("bad parameters and flags stop with a message naming the argument", {
  cases <- list(
    list(quote(dcox(1, "a", 1)), "'prob' must be numeric"),
    list(quote(pcox(1, 1, "1")), "'rate' must be numeric"),
    list(quote(qcox(0.5, TRUE, 1)), "'prob' must be numeric"),
    list(quote(dcox(1, c(0.5, 0.5), 1)), "'prob' and 'rate' must have the same length, not 2 and 1"),
    list(quote(rcox(1, numeric(0), numeric(0))), "'prob' and 'rate' must have at least one phase"),
    list(quote(dcox(1, numeric(0), numeric(0))), "'prob' and 'rate' must have at least one phase"),
    list(quote(mcox(1, c(0.5, NA), c(1, 2))), "'prob' must be finite (no NA, NaN or Inf)"),
    list(quote(dcox(1, 1, NaN)), "'rate' must be finite (no NA, NaN or Inf)"),
    list(quote(dcox(1, 1, Inf)), "'rate' must be finite (no NA, NaN or Inf)"),
    list(quote(pcox(1, c(0.5, 0.5), c(1, 0))), "'rate' must be positive"),
    list(quote(qcox(0.5, c(0.5, 0.5), c(1, -2))), "'rate' must be positive"),
    list(quote(dcox(1, c(1.5, -0.5), c(1, 2))), "'prob' must lie in [0, 1]"),
    list(quote(pcox(1, c(0.3, 0.3), c(1, 2))), "'prob' must sum to 1, not 0.6"),
    list(quote(rcox(1, c(0.5, 0.5 + 1e-6), c(1, 2))), "'prob' must sum to 1, not 1.000001"),
    list(quote(dcox("1", 1, 2)), "'x' must be numeric"),
    list(quote(pcox(list(1), 1, 2)), "'q' must be numeric"),
    list(quote(qcox("0.5", 1, 2)), "'p' must be numeric"),
    list(quote(mcox("1", 1, 2)), "'order' must be numeric"),
    list(quote(dcox(1, 1, 2, log = NA)), "'log' must be TRUE or FALSE"),
    list(quote(pcox(1, 1, 2, lower.tail = "yes")), "'lower.tail' must be TRUE or FALSE"),
    list(quote(pcox(1, 1, 2, log.p = c(TRUE, FALSE))), "'log.p' must be TRUE or FALSE"),
    list(quote(qcox(0.5, 1, 2, lower.tail = NULL)), "'lower.tail' must be TRUE or FALSE"),
    list(quote(rcox(-1, 1, 2)), "'n' must be a non-negative number"),
    list(quote(rcox(NA, 1, 2)), "'n' must be a non-negative number"),
    list(quote(rcox("3", 1, 2)), "'n' must be a non-negative number"),
    list(quote(rcox(Inf, 1, 2)), "'n' must be a non-negative number")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[2]])), case[[2]],
                     label = deparse(case[[1]]))
    # Raised in the user's call, as stats does.
    expect_identical(conditionCall(err)[[1]], case[[1]][[1]])
  }
})

test_that("every path draws the sum's tolerance at the same place", {
  # Plain double parameters are checked in the engine's entry, integer ones
  # and qcox's in R: a sum just inside the tolerance passes both, one just
  # outside fails both, with the same message.
  for (excess in c(1.4e-8, -1.4e-8, 1.6e-8, -1.6e-8)) {
    prob <- c(0.5, 0.5 + excess)
    outcome <- function(expr) tryCatch({ force(expr); "ok" }, error = conditionMessage)
    outcomes <- c(native = outcome(dcox(1, prob, c(1, 2))),
                  in_r = outcome(dcox(1, prob, 1:2)),
                  upper = outcome(pcox(1, prob, c(1, 2), lower.tail = FALSE)),
                  quantile = outcome(qcox(0.5, prob, c(1, 2))))
    expected <- if (abs(excess) < 1.5e-8) "ok" else sprintf("'prob' must sum to 1, not %.15g", sum(prob))
    expect_identical(unname(outcomes), rep(expected, 4), label = sprintf("excess %g", excess))
  }
})

test_that("probabilities that miss 1 by rounding are accepted", {
  expect_silent(pcox(1, rep(1 / 3, 3), 1:3))
  expect_silent(pcox(1, c(0.1, 0.2, 0.7), 1:3))
})

test_that("domain errors of the first argument give NaN and a warning, as stats does", {
  cases <- list(
    list(quote(qcox(c(-0.1, 0.5, 1.1), 1, 2)), c(NaN, qexp(0.5, 2), NaN)),
    list(quote(qcox(c(0.5, -2), 1, 2, lower.tail = FALSE)), c(qexp(0.5, 2), NaN)),
    list(quote(qcox(c(0.1, log(0.5)), 1, 2, log.p = TRUE)), c(NaN, qexp(0.5, 2))),
    list(quote(mcox(c(1, 0, -1, 1.5, Inf), 1, 2)), c(0.5, 1, NaN, NaN, NaN))
  )
  for (case in cases) {
    expect_warning(res <- eval(case[[1]]), "NaNs produced")
    expect_equal(res, case[[2]], tolerance = 1e-10)
  }
  expect_silent(res <- qcox(c(NA, 0.5), 1, 2))
  expect_identical(is.na(res), c(TRUE, FALSE))
  expect_identical(mcox(c(NA, 1), 1, 2), c(NA, 0.5))
})

# Every function of the family through each way of giving a distribution:
# two vectors, a list in the place of prob, a coxian object where one can be
# built, and matrices of rows (the faulty row second, after a valid one).
every_front_end <- list(
  dcox = function(P, R) dcox(1, P, R),
  dcox_closed = function(P, R) dcox(1, P, R, method = "closed"),
  dcox_int_x = function(P, R) dcox(1L, P, R),
  pcox = function(P, R) pcox(1, P, R),
  pcox_upper = function(P, R) pcox(1, P, R, lower.tail = FALSE, log.p = TRUE),
  pcox_closed = function(P, R) pcox(1, P, R, method = "closed"),
  qcox = function(P, R) qcox(0.5, P, R),
  qcox_closed = function(P, R) qcox(0.5, P, R, method = "closed"),
  hcox = function(P, R) hcox(1, P, R),
  Hcox = function(P, R) Hcox(1, P, R),
  rcox = function(P, R) rcox(2, P, R),
  mcox = function(P, R) mcox(1, P, R),
  mgfcox = function(P, R) mgfcox(0.1, P, R),
  empty_x = function(P, R) dcox(numeric(0), P, R)
)

message_of <- function(expr) tryCatch({ force(expr); "no error" }, error = conditionMessage)

test_that("each bad parameter gives one message through every function and every form", {
  # prob, rate, the message for vectors (and lists); the matrix form adds
  # the row to the same message.
  faults <- list(
    # (in rows, entries after a row's last positive probability are padding:
    # the faults here lie before it)
    list(c(NA, 0.5), c(1, 2), "'prob' must be finite (no NA, NaN or Inf)"),
    list(c(NaN, 0.5), c(1, 2), "'prob' must be finite (no NA, NaN or Inf)"),
    list(c(0.5, Inf), c(1, 2), "'prob' must be finite (no NA, NaN or Inf)"),
    list(c(0.5, 0.5), c(1, NA), "'rate' must be finite (no NA, NaN or Inf)"),
    list(c(0.5, 0.5), c(Inf, 2), "'rate' must be finite (no NA, NaN or Inf)"),
    list(c(0.5, 0.5), c(1, 0), "'rate' must be positive"),
    list(c(0.5, 0.5), c(-1, 2), "'rate' must be positive"),
    list(c(1.5, -0.5), c(1, 2), "'prob' must lie in [0, 1]"),
    list(c(0.3, 0.3), c(1, 2), "'prob' must sum to 1, not 0.6"),
    list(c(0.5, 0.5 + 1e-6), c(1, 2), "'prob' must sum to 1, not 1.000001"),
    # the first fault in the order of the checks wins
    list(c(NA, 0.3), c(-1, 2), "'prob' must be finite (no NA, NaN or Inf)"),
    list(c(0.3, 0.3), c(0, Inf), "'rate' must be finite (no NA, NaN or Inf)")
  )
  good <- list(prob = c(0.25, 0.75), rate = c(3, 1))
  for (f in faults) {
    P <- f[[1]]
    R <- f[[2]]
    wanted <- f[[3]]
    for (name in names(every_front_end)) {
      fun <- every_front_end[[name]]
      label <- sprintf("%s(prob = %s, rate = %s)", name, deparse(P), deparse(R))
      expect_identical(message_of(fun(P, R)), wanted, label = label)
      expect_identical(message_of(fun(list(prob = P, rate = R))), wanted, label = paste(label, "as a list"))
      expect_identical(message_of(fun(rbind(good$prob, P), rbind(good$rate, R))),
                       paste("row 2 of 'prob' and 'rate':", wanted), label = paste(label, "as rows"))
      # a vector with a matrix is one row, recycled over the others
      expect_identical(message_of(fun(P, rbind(R, R, R))),
                       paste("row 1 of 'prob' and 'rate':", wanted), label = paste(label, "as a vector over rows"))
    }
    expect_identical(message_of(coxian(P, R)), wanted)
    expect_identical(message_of(coxian(list(prob = P, rate = R))), wanted)
    expect_identical(message_of(as_coxian(list(prob = P, rate = R))), wanted)
  }
})

test_that("bad types and shapes give one message through every function", {
  cases <- list(
    list("a", 1, "'prob' must be numeric"),
    list(TRUE, 1, "'prob' must be numeric"),
    list(factor(1), 1, "'prob' must be numeric"),
    list(1, "1", "'rate' must be numeric"),
    list(1, list(1), "'rate' must be numeric"),
    list(c(0.5, 0.5), 1, "'prob' and 'rate' must have the same length, not 2 and 1"),
    list(1, c(1, 2), "'prob' and 'rate' must have the same length, not 1 and 2"),
    list(numeric(0), numeric(0), "'prob' and 'rate' must have at least one phase"),
    list(matrix("a", 2, 2), matrix(1, 2, 2), "'prob' must be numeric"),
    list(matrix(0.5, 2, 2), matrix(TRUE, 2, 2), "'rate' must be numeric"),
    list(matrix(0.5, 2, 2), matrix(1, 2, 3),
         "'prob' and 'rate' must have the same number of columns, not 2 and 3"),
    list(matrix(0.5, 2, 2), matrix(1, 3, 2),
         "'prob' and 'rate' must have the same number of rows, or one of them one row, not 2 and 3"),
    list(matrix(0.5, 0, 2), matrix(1, 0, 2), "'prob' and 'rate' must have at least one row and one column"),
    list(matrix(0, 2, 0), matrix(0, 2, 0), "'prob' and 'rate' must have at least one row and one column")
  )
  for (case in cases) {
    for (name in names(every_front_end)) {
      label <- sprintf("%s(prob = %s, rate = %s)", name, deparse(case[[1]]), deparse(case[[2]]))
      expect_identical(message_of(every_front_end[[name]](case[[1]], case[[2]])), case[[3]], label = label)
    }
  }
  # Objects: in the place of prob, with rate missing.
  objects <- list(
    list(quote(dcox(1, list(prob = 1))), "'prob' must be an object with elements 'prob' and 'rate'"),
    list(quote(rcox(1, list(rate = 1))), "'prob' must be an object with elements 'prob' and 'rate'"),
    list(quote(pcox(1, coxian(1, 2), 2)), "'rate' must not be given when 'prob' is an object with 'prob' and 'rate'"),
    list(quote(mcox(1, list(prob = 1, rate = 2), 2)), "'rate' must not be given when 'prob' is an object with 'prob' and 'rate'"),
    list(quote(qcox(0.5, c(0.5, 0.5))), "'rate' is missing: give 'prob' and 'rate', or an object with elements 'prob' and 'rate' as 'prob'"),
    list(quote(coxian()), "'prob' and 'rate' must be given, or an object with elements 'prob' and 'rate'"),
    list(quote(as_coxian(1)), "'x' must be an object with elements 'prob' and 'rate'"),
    list(quote(coxian(matrix(1, 2, 1), matrix(1, 2, 1))), "'prob' and 'rate' must be vectors: a Coxian is one distribution")
  )
  for (case in objects) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(err), case[[2]], label = deparse(case[[1]]))
    if (!identical(case[[1]][[1]], quote(as_coxian)))
      expect_identical(conditionCall(err)[[1]], case[[1]][[1]])
  }
})

test_that("the parameters are checked before the flags and the first argument, on every path", {
  # Two faults in one call: the parameters' is named, whichever path the
  # call takes (plain doubles checked by the engine's entry, others in R,
  # matrices of rows).
  bad <- list(c(0.3, 0.3), c(1, 2))
  sum_msg <- "'prob' must sum to 1, not 0.6"
  calls <- list(
    function(P, R) dcox("1", P, R),
    function(P, R) dcox(1, P, R, log = NA),
    function(P, R) dcox(1, P, R, method = "other"),
    function(P, R) pcox(1, P, R, lower.tail = "no"),
    function(P, R) pcox(list(1), P, R, log.p = NA),
    function(P, R) qcox("0.5", P, R, log.p = 2),
    function(P, R) hcox(1, P, R, log = c(TRUE, TRUE)),
    function(P, R) Hcox("1", P, R),
    function(P, R) rcox(-1, P, R),
    function(P, R) rcox(Inf, P, R),
    function(P, R) mcox("1", P, R),
    function(P, R) mgfcox("a", P, R, log = NA)
  )
  for (fun in calls) {
    label <- deparse1(body(fun))
    expect_identical(message_of(fun(bad[[1]], bad[[2]])), sum_msg, label = label)
    expect_identical(message_of(fun(bad[[1]], 1:2)), sum_msg, label = paste(label, "integer rates"))
    expect_identical(message_of(fun(rbind(bad[[1]]), rbind(bad[[2]]))),
                     paste("row 1 of 'prob' and 'rate':", sum_msg), label = paste(label, "as rows"))
  }
  # With valid parameters the first argument is named alike by vectors and
  # rows.
  P <- rbind(c(0.5, 0.5), c(1, 0))
  R <- rbind(c(1, 2), c(3, NA))
  firsts <- list(
    list(function(P, R) pcox("1", P, R), "'q' must be numeric"),
    list(function(P, R) Hcox(list(1), P, R), "'q' must be numeric"),
    list(function(P, R) dcox("1", P, R, method = "closed"), "'x' must be numeric"),
    list(function(P, R) qcox("0.5", P, R), "'p' must be numeric"),
    list(function(P, R) mcox("1", P, R), "'order' must be numeric"),
    list(function(P, R) mgfcox("1", P, R), "'t' must be numeric"),
    list(function(P, R) rcox(-1, P, R), "'n' must be a non-negative number, or a vector whose length is the number of draws"),
    list(function(P, R) rcox(Inf, P, R), "'n' must be a non-negative number, or a vector whose length is the number of draws"),
    list(function(P, R) rcox(NA, P, R), "'n' must be a non-negative number, or a vector whose length is the number of draws")
  )
  for (case in firsts) {
    label <- deparse1(body(case[[1]]))
    expect_identical(message_of(case[[1]](P[1, ], R[1, ])), case[[2]], label = label)
    expect_identical(message_of(case[[1]](P, R)), case[[2]], label = paste(label, "as rows"))
  }
})

test_that("the number of draws is read alike for vectors and rows", {
  P <- rbind(c(0.5, 0.5), c(1, 0))
  R <- rbind(c(1, 2), c(3, NA))
  for (n in list(TRUE, 3.7, 0, c(5, 5, 5), numeric(0))) {
    expected <- if (length(n) == 1L) floor(as.double(n)) else length(n)
    expect_length(rcox(n, P[1, ], R[1, ]), expected)
    expect_length(rcox(n, P, R), expected)
  }
  # Draws over rows: the same draws as a loop over the rows' own calls.
  set.seed(3)
  a <- rcox(TRUE, P, R)
  set.seed(3)
  expect_identical(a, rcox(1, P[1, ], R[1, ]))
})

test_that("an object in the place of prob is read as as_coxian reads it", {
  set.seed(2)
  x <- rexp(300, 2)
  fit <- fitcox(x, 2)
  cx <- as_coxian(fit)
  forms <- list(fit = fit, coxian = cx, list = list(prob = cx$prob, rate = cx$rate))
  for (name in names(forms)) {
    ob <- forms[[name]]
    expect_identical(dcox(c(0.1, 1), ob), dcox(c(0.1, 1), cx$prob, cx$rate), label = name)
    expect_identical(pcox(1, ob, lower.tail = FALSE), pcox(1, cx$prob, cx$rate, lower.tail = FALSE), label = name)
    expect_identical(qcox(0.3, ob), qcox(0.3, cx$prob, cx$rate), label = name)
    expect_identical(mcox(1:2, ob), mcox(1:2, cx$prob, cx$rate), label = name)
  }
  # A regression fit is a distribution for each covariate row: refused as
  # as_coxian refuses it, not read as its baseline.
  skip_if_not_installed("survival")
  d <- data.frame(t = rexp(200), z = rnorm(200))
  reg <- fitcox(survival::Surv(t) ~ z, data = d, pn = 1)
  expect_identical(message_of(dcox(1, reg)), message_of(as_coxian(reg)))
  expect_match(message_of(rcox(2, reg)), "coxreg_coxian")
})
