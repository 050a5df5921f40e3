# Printing in significant digits: no zeros that read as digits the value
# does not have.

# Numbers in printed text (signs, decimals and exponents included).
printed_numbers <- function(lines) {
  tokens <- unlist(regmatches(lines, gregexpr("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?", lines)))
  tokens[grepl("[0-9]", tokens)]
}

# A number shows a digit it does not have when a zero ends its decimals.
padded <- function(tokens) grepl("\\.[0-9]*0(e|$)", tokens)

# Values whose printed forms went wrong when a column shared one format, and
# the form each must take at 4 significant digits.
print_cases <- data.frame(
  value = c(0.368364, 123.456, 132.939, 1, 0.5, 2, 1e-6, 0.0012345, 98765.4, 99.99999, 1234567),
  shown = c("0.3684", "123.5", "132.9", "1", "0.5", "2", "1e-06", "0.001234", "98770", "100",
            "1235000"),
  stringsAsFactors = FALSE)

test_that("each value is rounded to its significant digits and shown without padding", {
  got <- sorvane:::format_sig(print_cases$value, 4L)
  expect_identical(got, print_cases$shown)
  # The shown number is the value rounded, read back.
  expect_equal(as.numeric(got), signif(print_cases$value, 4L))
})

test_that("Coxians, fits and their summaries print no padded zeros", {
  v <- print_cases$value
  cx <- coxian(c(0.368364, 0.131636, 0.5), c(123.456, 1, 0.5))
  set.seed(5)
  x <- rcox(150, c(0.368364, 0.631636), c(3, 0.5))
  fits <- list(one = fitcox(x, 2), table = suppressWarnings(fitcox(x, 1:3)),
               censored = fitcox(x, 2, censored = runif(150) < 0.2))
  dist <- fitcox_dist(function(x) dgamma(x, 2.5), 1:2)
  outputs <- list(coxian = capture.output(print(cx)), summary = capture.output(print(summary(cx))),
                  format = format(cx),
                  fit = unlist(lapply(fits, function(f) capture.output(print(f)))),
                  fit_summary = unlist(lapply(fits, function(f) capture.output(print(summary(f))))),
                  dist = capture.output(print(dist)),
                  dist_summary = capture.output(print(summary(dist))))
  for (what in names(outputs)) {
    tokens <- printed_numbers(outputs[[what]])
    expect_false(any(padded(tokens)), info = paste(what, paste(tokens[padded(tokens)], collapse = " ")))
  }
  # The Coxian's own values, as rounded.
  expect_match(outputs$coxian[3], "0.3684 +0.1316 +0.5$")
  expect_match(outputs$coxian[4], "123.5 +1 +0.5$")
  expect_identical(format(cx), "Coxian(3 phases; prob = 0.368364, 0.131636, 0.5; rate = 123.456, 1, 0.5)")
  s <- summary(cx)
  stats <- printed_numbers(utils::tail(outputs$summary, 1L))
  expect_equal(as.numeric(stats), signif(c(s$mean, s$variance, s$cv, s$median), 4L))
})
