# Matrices of prob and rate: one distribution per row, recycled against the
# points; the values must be those of a loop over the rows.

P <- rbind(c(0.2, 0.3, 0.5), c(0.5, 0.5, 0), c(0, 0, 1), c(0.2, 0.3, 0.5))
R <- rbind(c(3, 1, 2), c(1, 2, NA), c(4, 4, 4), c(3, 1, 2))

# The loop the matrix call replaces: point i with row (i - 1) %% rows + 1,
# each row cut after its last positive probability.
loop <- function(fun, first, P, R, ...) {
  n <- max(length(first), nrow(P))
  first <- rep_len(first, n)
  vapply(seq_len(n), function(i) {
    r <- (i - 1L) %% nrow(P) + 1L
    k <- max(which(P[r, ] > 0))
    fun(first[i], P[r, 1:k], R[r, 1:k], ...)
  }, 0)
}

test_that("each function on matrices equals a loop over the rows", {
  x <- c(0.01, 0.5, 1, 2, 3, 7, 20, 0, NA, -1, Inf, 1e-300)
  p <- c(0.001, 0.5, 0.9, 0.999)
  expect_identical(dcox(x, P, R), loop(dcox, x, P, R))
  expect_identical(dcox(x, P, R, log = TRUE), loop(dcox, x, P, R, log = TRUE))
  expect_identical(dcox(x, P, R, method = "closed"), loop(dcox, x, P, R, method = "closed"))
  expect_identical(pcox(x, P, R, lower.tail = FALSE), loop(pcox, x, P, R, lower.tail = FALSE))
  expect_identical(qcox(p, P, R), loop(qcox, p, P, R))
  expect_identical(hcox(x, P, R), loop(hcox, x, P, R))
  expect_identical(Hcox(x, P, R), loop(Hcox, x, P, R))
  expect_identical(pcox(x, P, R, log.p = TRUE), loop(pcox, x, P, R, log.p = TRUE))
  # Many points over interleaved rows, by the native routine.
  many <- seq(0, 30, length.out = 1001)
  expect_identical(pcox(many, P, R, lower.tail = FALSE), loop(pcox, many, P, R, lower.tail = FALSE))
  expect_identical(mcox(1:2, P, R), loop(mcox, 1:2, P, R))
  expect_identical(mgfcox(0.5, P, R), loop(mgfcox, 0.5, P, R))
  # One point against all rows, and one row (a vector) against a matrix.
  expect_identical(dcox(1, P, R), loop(dcox, 1, P, R))
  expect_identical(dcox(1:3, P[1, ], R[c(1, 1, 1), ]), dcox(1:3, P[1, ], R[1, ]))
  # rcox: one draw per row in turn; the draws of each row follow its law.
  set.seed(2)
  d <- rcox(4000, P[1:3, ], R[1:3, ])
  expect_length(d, 4000)
  expect_equal(mean(d[c(TRUE, FALSE, FALSE)]), mcox(1, P[1, ], R[1, ]), tolerance = 0.05)
  expect_equal(mean(d[c(FALSE, FALSE, TRUE)]), 0.75, tolerance = 0.05)
})

test_that("rcox over rows draws the numbers a loop over the distinct rows draws", {
  # Equal rows are one distribution, drawn together in the order of their
  # first row: row 4 equals row 1. Each distinct row in turn, all its draws
  # at once, as rcox draws them for that row's vector.
  P5 <- rbind(P, c(1, 0, 0))
  R5 <- rbind(R, c(1e-3, NA, 5))
  by_rows <- function(n) {
    row <- c(1L, 2L, 3L, 1L, 5L)[(seq_len(n) - 1L) %% 5L + 1L]
    out <- numeric(n)
    for (r in unique(row)) {
      k <- max(which(P5[r, ] > 0))
      out[row == r] <- rcox(sum(row == r), P5[r, 1:k], R5[r, 1:k])
    }
    out
  }
  for (n in c(1, 7, 5000)) {
    set.seed(11)
    a <- rcox(n, P5, R5)
    after <- runif(1)
    set.seed(11)
    expect_identical(a, by_rows(n))
    # and the generator's state moves on alike
    expect_identical(runif(1), after)
  }
  expect_identical(rcox(0, P5, R5), numeric(0))
})

test_that("mismatched or invalid rows are refused, naming the row", {
  expect_error(dcox(1, P, R[, 1:2]), "same number of columns")
  expect_error(dcox(1, P[1:2, ], R[1:3, ]), "same number of rows")
  bad <- P
  bad[3, ] <- c(0.5, 0.6, 0)
  expect_error(dcox(1:4, bad, R), "row 3 .*sum to 1")
  bad <- R
  bad[2, 2] <- NA
  expect_error(pcox(1:4, P, bad), "row 2 .*'rate' must be finite")
  expect_error(dcox(1:4, P, bad, method = "closed"), "row 2 .*'rate' must be finite")
  expect_identical(dcox(numeric(0), P, R), numeric(0))
})
