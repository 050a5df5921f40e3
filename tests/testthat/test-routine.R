# The native routine sorvane_sorvane called through .Call.

test_that("the routine evaluates densities and distribution functions", {
  expect_closed_values(routine(c(1, 2, 1, 1, 0, 0, 0.5, 1.5, 1, 2, 1)),
                       c(0.7357588823428847, 0.09957413673572789))
  expect_equal(routine(param_vector(2, 0.5, 1, 2)), 1 - exp(-1), tolerance = 1e-15)
  # Stopping probabilities are not normalised.
  expect_equal(routine(param_vector(1, 0.5, 0.25, 2)), 0.5 * exp(-1), tolerance = 1e-15)
  # Two equal rates become nearly the sum of two exponential phases.
  expect_equal(routine(param_vector(1, 1, c(0, 1), c(2, 2))), 4 * exp(-2), tolerance = 1e-3)
  expect_equal(routine(param_vector(2, 1, c(0, 1), c(2, 2))), 1 - 3 * exp(-2), tolerance = 1e-3)
  # No phases, no x values.
  expect_identical(routine(param_vector(1, c(0, 1, 2), numeric(0), numeric(0))), c(0, 0, 0))
  expect_identical(routine(param_vector(2, numeric(0), 1, 2)), numeric(0))
})

test_that("counts and flags are truncated, the flags change nothing", {
  P <- param_vector(1, c(0.5, 1.5), 1, 2)
  P[2] <- 2.9
  expect_length(routine(P), 2)
  base <- routine(param_vector(1, c(0.5, 1.5), 1, 2))
  for (flags in list(c(0, 0, 0), c(1, 1, 1), c(-2.5, 7, 1e10)))
    expect_identical(routine(param_vector(1, c(0.5, 1.5), 1, 2, flags = flags)), base)
  P <- param_vector(1.9, 0.5, 1, 2)
  expect_identical(routine(P), base[1])
})

test_that("logical and integer vectors are coerced, character vectors refused", {
  expect_identical(routine(c(1L, 1L, 1L, 0L, 0L, 0L, 1L, 1L, 2L, 1L)), 2 * exp(-2))
  expect_identical(routine(c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE)),
                   exp(-1))
  expect_error(routine(c("1", "1", "1", "0", "0", "0", "1", "1", "2", "1")),
               "not compatible with requested type", ignore.case = TRUE)
  expect_error(routine(list(1, 2)), "not compatible with requested type", ignore.case = TRUE)
})

test_that("library errors print their message, then R raises the unknown-reason error", {
  cases <- list(
    list(param_vector(3, 1, 1, 2), "Error: wrong order."),
    list(param_vector(1, 1, rep(0, 7) + c(rep(0, 6), 1), rep(1e3, 7)),
         "Error: Precision is too small."),
    list(c(1, 1, 1, 0, 0), "Error: the parameter vector has 5 elements; it needs at least 6."),
    list(c(1, -1, 1, 0, 0, 0, 1, 2, 1),
         "Error: the number of x values P[1] must be a finite count from 0 to 2147483646, not -1."),
    list(c(1, NA, 1, 0, 0, 0, 1, 2, 1),
         "Error: the number of x values P[1] must be a finite count from 0 to 2147483646, not nan."),
    list(c(1, 1, Inf, 0, 0, 0, 1, 2, 1),
         "Error: the number of phases P[2] must be a finite count from 0 to 2147483646, not inf."),
    list(c(1, 1e12, 1, 0, 0, 0, 1, 2, 1),
         "Error: the number of x values P[1] must be a finite count from 0 to 2147483646, not 1e+12."),
    list(c(1, 3, 1, 0, 0, 0, 1, 2, 1),
         "Error: the parameter vector has 9 elements; 3 x values and 1 phases need 12."),
    list(param_vector(1, 1, c(0.5, 0.5), c(1, 2), visit = c(1, 3)),
         "Error: entry 2 of the visiting order is 3, not a phase number from 1 to 2."),
    list(param_vector(1, 1, c(0.5, 0.5), c(1, 2), visit = c(2, 2)),
         "Error: the visiting order names phase 2 more than once.")
  )
  for (case in cases) {
    out <- capture.output(
      err <- tryCatch(routine(case[[1]]), error = function(e) conditionMessage(e)))
    expect_identical(err, "c++ exception (unknown reason)")
    expect_identical(out, case[[2]])
  }
})

test_that("non-finite rates and x values are evaluated without fault or message", {
  # The routine checks no rate: a rate that is not a number, infinite or 0
  # makes every value NaN; a negative rate is evaluated like any other.
  for (bad in c(NaN, Inf, -Inf, 0, -1)) {
    out <- capture.output(res <- routine(param_vector(2, c(0.5, 1), c(0.5, 0.5), c(bad, 2))))
    expect_identical(out, character(0))
    expect_length(res, 2)
    if (identical(bad, -1))
      expect_true(all(is.finite(res)))
    else
      expect_true(all(is.nan(res)), label = paste("rate", bad))
  }
  # x values: NaN stays NaN, F(Inf) = 1, and the others are evaluated.
  expect_equal(routine(param_vector(2, c(NaN, Inf, 0.5), 1, 2)), c(NaN, 1, 1 - exp(-1)),
               tolerance = 1e-15)
})

test_that("the precision latch lives as long as the loaded library", {
  # Five equal rates of 5 need about 22.6 digits: refused until a call with a
  # bound of at most 17 has cleared the latch, then evaluated for good (to a
  # value that cancellation has taken anywhere, and below 0 where long
  # double is double: only that it is evaluated is checked).
  out <- run_fresh(c(
    "library(sorvane)",
    "hard <- c(1, 1, 5, 1, 0, 0, 0.3, 0, 0, 0, 0, 1, rep(5, 5), 1:5)",
    "r <- tryCatch(.Call('sorvane_sorvane', hard, PACKAGE = 'sorvane'), error = function(e) conditionMessage(e))",
    "cat('first:', r, '\\n')",
    "r <- tryCatch(.Call('sorvane_sorvane', replace(hard, 1, 2), PACKAGE = 'sorvane'), error = function(e) conditionMessage(e))",
    "cat('second:', r, '\\n')",
    "invisible(.Call('sorvane_sorvane', c(1, 1, 1, 1, 0, 0, 0.5, 1, 2, 1), PACKAGE = 'sorvane'))",
    "r <- .Call('sorvane_sorvane', hard, PACKAGE = 'sorvane')",
    "cat('after:', is.double(r) && length(r) == 1L, '\\n')"
  ))
  expect_identical(out, c(
    "Error: Precision is too small for dcox.",
    "first: c++ exception (unknown reason) ",
    "Error: Precision is too small for pcox.",
    "second: c++ exception (unknown reason) ",
    "after: TRUE "
  ))
})

test_that("a failing call with a small bound clears the latch too", {
  out <- run_fresh(c(
    "library(sorvane)",
    "invisible(tryCatch(.Call('sorvane_sorvane', c(9, 1, 1, 1, 0, 0, 0.5, 1, 2, 1), PACKAGE = 'sorvane'), error = function(e) NULL))",
    "hard <- c(2, 1, 5, 1, 0, 0, 0.3, 0, 0, 0, 0, 1, rep(5, 5), 1:5)",
    "r <- .Call('sorvane_sorvane', hard, PACKAGE = 'sorvane')",
    "cat('value:', is.double(r) && length(r) == 1L, '\\n')"
  ))
  expect_identical(out, c("Error: wrong order.", "value: TRUE "))
})

test_that("the routines are registered and every exported name is still found by name", {
  # Registered: R knows each routine's number of arguments and checks it.
  for (routine_name in c("sorvane_sorvane", "sorvane_exact", "sorvane_long_double_digits")) {
    info <- getNativeSymbolInfo(routine_name, "sorvane")
    expect_s3_class(info, "CallRoutine")
  }
  expect_identical(getNativeSymbolInfo("sorvane_exact", "sorvane")$numParameters, 6L)
  expect_error(.Call("sorvane_sorvane", 1, 2, PACKAGE = "sorvane"), "argument")
  # Dynamic lookup stays on: names of the library that are not routines
  # (the evaluator's and the arithmetic's exports) resolve too.
  dll <- getLoadedDLLs()[["sorvane"]]
  expect_true(unclass(dll)[["dynamicLookup"]])
  exported <- c(
    # the evaluator's functions and module state
    "mybase", "create_vec", "free_vec", "free_c_matrix", "basic_coef_mod",
    "coef_mod", "coef_mod_from_1", "weightv_ini", "prec_low_bound",
    "compute_dcox", "compute_pcox", "mymain", "ord", "xn", "pn", "lower_tail",
    "log_p", "log_ord", "xv", "pbv", "lmbd", "srt", "betav", "weightv", "outv",
    "tolerance", "suggested_precision", "hpnflag",
    # the arithmetic's functions and working precision
    "create_dloat", "free_dloat", "letitbe0", "dcopy", "create_dloat_vector",
    "free_dloat_vector", "d_inner_add", "d_inner_sub", "ddfun1", "d_inner_mov",
    "ddfun2", "ddfun3", "ddfun4", "ddfun5", "d_inner_mul", "d_inner_inv",
    "int2d", "float2d", "dloat2f", "dadd", "dmul", "dinv", "dabsbig", "sum",
    "d_exp", "dexp1", "dexp", "myshow", "create_hpn", "free_hpn", "int2hpn",
    "show_hpn", "hpn_exp", "d_inner_precision")
  for (name in exported)
    expect_true(is.loaded(name, PACKAGE = "sorvane"), label = name)
  # The internals of the arithmetic and of the evaluator are not exported.
  for (name in c("d_inner_cmp", "d_inner_real_fft_pair", "d_inner_carry",
                 "show_store_digit", "show_print_digits", "sorvane_check_params",
                 "sorvane_drive"))
    expect_false(is.loaded(name, PACKAGE = "sorvane"), label = name)
})
