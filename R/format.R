# format.R: numbers printed in significant digits, each on its own.
#
# print() of a numeric vector or matrix gives every element the decimals of
# the one that needs most, so 1 next to 0.4753 prints as "1.0000": zeros that
# read as digits the value does not have. Here every element is rounded to
# `digits` significant digits and formatted alone, so trailing zeros never
# appear after a decimal point.

# x rounded to digits significant digits, as character, element by element;
# names and dimensions are kept. Non-finite values print as R prints them.
format_sig <- function(x, digits) {
  out <- vapply(as.double(x), function(v) {
    if (!is.finite(v))
      return(format(v))
    format(signif(v, digits), digits = digits, trim = TRUE)
  }, "")
  attributes(out) <- attributes(x)[c("names", "dim", "dimnames")[
    c("names", "dim", "dimnames") %in% names(attributes(x))]]
  out
}

# A numeric vector or matrix printed with format_sig, right-aligned and
# without quotes.
print_sig <- function(x, digits, ...) {
  print(noquote(format_sig(x, digits)), right = TRUE, ...)
  invisible(x)
}

# A data frame whose double columns are formatted with format_sig (whole
# numbers in integer columns and logicals as they are), printed without row
# names.
print_table <- function(table, digits, ...) {
  shown <- table
  for (j in seq_along(shown))
    if (is.double(shown[[j]]))
      shown[[j]] <- format_sig(shown[[j]], digits)
  print(shown, row.names = FALSE, right = TRUE, ...)
  invisible(table)
}
