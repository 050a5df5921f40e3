# The library's refusals as R errors, and their independence of what ran
# before in the session.

# Five equal rates of 5 need about 22.6 digits; seven equal rates of 1000
# more than the 48.16 the library ever allows.
hard <- list(prob = c(0, 0, 0, 0, 1), rate = rep(5, 5))
hopeless <- list(prob = c(rep(0, 6), 1), rate = rep(1e3, 7))

test_that("a refusal is an R error with the library's text, printed by nobody", {
  cases <- list(
    list(quote(dcox(1, hard$prob, hard$rate, method = "closed")), "Precision is too small for dcox."),
    list(quote(pcox(1, hard$prob, hard$rate, method = "closed")), "Precision is too small for pcox."),
    list(quote(qcox(0.5, hard$prob, hard$rate, method = "closed")), "Precision is too small for pcox."),
    list(quote(dcox(1, hopeless$prob, hopeless$rate, method = "closed")), "Precision is too small."),
    list(quote(pcox(1, hopeless$prob, hopeless$rate, lower.tail = FALSE, method = "closed")),
         "Precision is too small.")
  )
  for (case in cases) {
    depth <- sink.number()
    printed <- capture.output(err <- tryCatch(eval(case[[1]]), error = identity))
    expect_identical(printed, character(0))
    expect_identical(conditionMessage(err), case[[2]])
    expect_identical(conditionCall(err)[[1]], case[[1]][[1]])
    expect_identical(sink.number(), depth)
  }
  # The exact method, simulation and moments take what the closed form refuses.
  expect_gt(dcox(1, hard$prob, hard$rate), 0)
  expect_length(rcox(3, hard$prob, hard$rate), 3)
  expect_equal(mcox(1, hard$prob, hard$rate), 1)
})

test_that("the routine's own errors surface with its text, and the console is left as it was", {
  depth <- sink.number()
  printed <- capture.output(
    err <- tryCatch(sorvane:::native_call(param_vector(3, 1, 1, 2), quote(f())), error = identity))
  expect_identical(printed, character(0))
  expect_identical(conditionMessage(err), "wrong order.")
  expect_identical(conditionCall(err), quote(f()))
  expect_identical(sink.number(), depth)
  # An R error with nothing printed keeps R's message.
  err <- tryCatch(sorvane:::native_call("a"), error = identity)
  expect_match(conditionMessage(err), "not compatible with requested type", ignore.case = TRUE)
})

test_that("refusals do not depend on what ran before in the session", {
  # In a fresh process the library's latch is set; an ordinary call clears
  # it, after which the bare routine evaluates the hard case (off by
  # hundreds) while dcox still refuses it.
  out <- run_fresh(c(
    "library(sorvane)",
    "hard <- c(0, 0, 0, 0, 1)",
    "try_d <- function() tryCatch(format(dcox(2, hard, rep(5, 5), method = 'closed')), error = conditionMessage)",
    "cat('before:', try_d(), '\\n')",
    "cat('easy:', format(dcox(0.5, 1, 2, method = 'closed'), digits = 15), '\\n')",
    "cat('after:', try_d(), '\\n')",
    "P <- c(2, 1, 5, 1, 0, 0, 2, hard, rep(5, 5), 1:5)",
    "cat('routine:', is.numeric(.Call('sorvane_sorvane', P, PACKAGE = 'sorvane')), '\\n')"
  ))
  expect_identical(out, c(
    "before: Precision is too small for dcox. ",
    "easy: 0.735758882342885 ",
    "after: Precision is too small for dcox. ",
    "routine: TRUE "
  ))
})

test_that("a Coxian near the limit is evaluated on the first call of a session", {
  # Four equal rates of 3 need about 16 digits.
  out <- run_fresh(c(
    "library(sorvane)",
    "cat(dcox(0.5, c(0, 0, 0, 1), rep(3, 4), method = 'closed') > 0, '\\n')"
  ))
  expect_identical(out, "TRUE ")
})

test_that("the library's message is what gets captured when its latch is still set", {
  # Only the raw routine can meet the latch: dcox and pcox clear it first.
  out <- run_fresh(c(
    "library(sorvane)",
    "P <- c(1, 1, 5, 1, 0, 0, 0.3, 0, 0, 0, 0, 1, rep(5, 5), 1:5)",
    "cat(tryCatch(sorvane:::native_call(P), error = conditionMessage), '\\n')"
  ))
  expect_identical(out, "Precision is too small for dcox. ")
})

test_that("rates too large for the separation to move give NaN with a warning", {
  expect_warning(d <- dcox(1e-17, c(0, 1), c(1e17, 1e17), method = "closed"), "NaNs produced")
  expect_identical(d, NaN)
})

test_that("the R gate and the routine draw the line at the same bound, on both sides of 17 digits", {
  # Four equal rates of 4 need 16.97 digits, five equal rates of 1 need
  # 17.20. In a fresh process the library's latch is set, so the bare
  # routine's own verdict is the limit of 17 digits: it evaluates the first
  # set and refuses the second. dcox and pcox, which decide in R, must say
  # the same (each case in a process of its own, so that neither clears the
  # latch for the other).
  verdict <- function(prob, rate, via) {
    n <- length(rate)
    call <- if (via == "routine")
      sprintf(".Call('sorvane_sorvane', c(1, 1, %d, 1, 0, 0, 0.5, %s, %s, 1:%d), PACKAGE = 'sorvane')",
              n, deparse(prob), deparse(rate), n)
    else
      sprintf("%s(0.5, %s, %s, method = 'closed')", via, deparse(prob), deparse(rate))
    out <- run_fresh(c(
      "library(sorvane)",
      sprintf("r <- tryCatch({ v <- %s; if (is.double(v)) 'answered' else 'odd' }, error = function(e) 'refused')", call),
      "cat('verdict:', r, '\\n')"
    ))
    sub("^verdict: (\\S+) $", "\\1", out[length(out)])
  }
  below <- list(prob = c(0, 0, 0, 1), rate = rep(4, 4))
  above <- list(prob = c(0, 0, 0, 0, 1), rate = rep(1, 5))
  for (via in c("routine", "dcox", "pcox")) {
    expect_identical(verdict(below$prob, below$rate, via), "answered", label = paste(via, "at 16.97 digits"))
    expect_identical(verdict(above$prob, above$rate, via), "refused", label = paste(via, "at 17.20 digits"))
  }
})
