# Calls the routine through .Call along every error path it has (each of
# the library's messages, malformed parameter vectors, arguments of the
# wrong type, the probe's failure) and along the normal one, three times
# over, and checks what each call printed and raised. Meant to run under
#   R -d "valgrind --leak-check=full --error-exitcode=1" --vanilla --slave -f tools/valgrind-routine.R
# (make valgrind) on the installed package; it stops with an error if any
# call behaves otherwise than listed.
library(sorvane)

routine <- function(P) .Call("sorvane_sorvane", P, PACKAGE = "sorvane")
pv <- function(order, x, prob, rate, visit = seq_along(rate), flags = c(1, 0, 0))
  c(order, length(x), length(rate), flags, x, prob, rate, visit)

unknown <- "c++ exception (unknown reason)"
count_msg <- function(what, v)
  sprintf("Error: %s must be a finite count from 0 to 2147483646, not %s.", what, v)
probe_msg <- function(i)
  sprintf("Error: Input i of function `void int2d(int i, struct dloat *v)' must be not less than 0, Now, i= %s", i)

# Five equal rates of 5 need about 22.6 decimal digits: refused while the
# precision latch is set, that is before any call with a bound of at most 17.
hard <- c(1, 1, 5, 1, 0, 0, 0.3, 0, 0, 0, 0, 1, rep(5, 5), 1:5)

# name, argument, what it prints, the R error it raises (NULL: none)
latched <- list(
  list("dcox refused while latched", hard, "Error: Precision is too small for dcox.", unknown),
  list("pcox refused while latched", replace(hard, 1, 2), "Error: Precision is too small for pcox.", unknown)
)
cases <- list(
  list("density", c(1, 2, 1, 1, 0, 0, 0.5, 1.5, 1, 2, 1), character(0), NULL),
  list("distribution function", pv(2, c(0, 1, 2), c(0.2, 0.3, 0.5), c(1, 3, 7)), character(0), NULL),
  list("no phases", pv(1, c(0, 1), numeric(0), numeric(0)), character(0), NULL),
  list("no x values", pv(2, numeric(0), 1, 2), character(0), NULL),
  list("after the latch", hard, character(0), NULL),
  list("non-finite values", pv(2, c(NaN, Inf, -Inf), c(NaN, 1), c(Inf, -1)), character(0), NULL),
  list("probe beyond exp's range", pv(1, c(710, 1), 1, 2), character(0), NULL),
  list("integer vector", c(1L, 1L, 1L, 0L, 0L, 0L, 1L, 1L, 2L, 1L), character(0), NULL),
  list("logical vector", c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE), character(0), NULL),
  list("raw vector", as.raw(c(1, 1, 1, 0, 0, 0, 1, 1, 2, 1)), character(0), NULL),
  list("precision bound above the limit", pv(1, 1, c(rep(0, 6), 1), rep(1e3, 7)),
       "Error: Precision is too small.", unknown),
  list("wrong order", pv(3, 1, 1, 2), "Error: wrong order.", unknown),
  list("probe: first x of -2", pv(1, c(-2, 1), 1, 2), probe_msg("-1"), unknown),
  list("probe: first x far below the int range", pv(2, c(-1e300, 1), 1, 2), probe_msg("-2147483648"), unknown),
  list("empty vector", numeric(0), "Error: the parameter vector has 0 elements; it needs at least 6.", unknown),
  list("NULL", NULL, character(0), "Not compatible with requested type: [type=NULL; target=double]."),
  list("five elements", c(1, 1, 1, 0, 0), "Error: the parameter vector has 5 elements; it needs at least 6.", unknown),
  list("negative count", c(1, -1, 1, 0, 0, 0, 1, 2, 1), count_msg("the number of x values P[1]", "-1"), unknown),
  list("NA count", c(1, NA, 1, 0, 0, 0, 1, 2, 1), count_msg("the number of x values P[1]", "nan"), unknown),
  list("infinite count", c(1, 1, Inf, 0, 0, 0, 1, 2, 1), count_msg("the number of phases P[2]", "inf"), unknown),
  list("huge count", c(1, 1e12, 1, 0, 0, 0, 1, 2, 1), count_msg("the number of x values P[1]", "1e+12"), unknown),
  list("vector shorter than its counts", c(1, 3, 1, 0, 0, 0, 1, 2, 1),
       "Error: the parameter vector has 9 elements; 3 x values and 1 phases need 12.", unknown),
  list("visiting order out of range", pv(1, 1, c(0.5, 0.5), c(1, 2), visit = c(1, 3)),
       "Error: entry 2 of the visiting order is 3, not a phase number from 1 to 2.", unknown),
  list("visiting order not a number", pv(1, 1, c(0.5, 0.5), c(1, 2), visit = c(NaN, 1)),
       "Error: entry 1 of the visiting order is nan, not a phase number from 1 to 2.", unknown),
  list("visiting order repeats a phase", pv(1, 1, c(0.5, 0.5), c(1, 2), visit = c(2, 2)),
       "Error: the visiting order names phase 2 more than once.", unknown),
  list("character vector", as.character(c(1, 1, 1, 0, 0, 0, 1, 1, 2, 1)), character(0),
       "Not compatible with requested type: [type=character; target=double]."),
  list("list", list(1, 2), character(0), "Not compatible with requested type: [type=list; target=double].")
)

check <- function(case) {
  out <- capture.output(err <- tryCatch({
    r <- routine(case[[2]])
    stopifnot(is.double(r))
    NULL
  }, error = function(e) conditionMessage(e)))
  if (!identical(out, case[[3]]) || !identical(err, case[[4]]))
    stop(sprintf("%s: printed %s, raised %s", case[[1]], deparse(out), deparse(err)))
}

for (case in latched) check(case)
for (round in 1:3) for (case in cases) check(case)
# The library still computes right after all that. (Not to the last bit:
# valgrind carries the x87 extended format at double precision.)
stopifnot(isTRUE(all.equal(routine(c(1, 2, 1, 1, 0, 0, 0.5, 1.5, 1, 2, 1)),
                           c(0.7357588823428847, 0.09957413673572789), tolerance = 1e-14)))
cat(sprintf("%d calls along %d paths behaved as listed\n", length(latched) + 3 * length(cases) + 1,
            length(latched) + length(cases)))
