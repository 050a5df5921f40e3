#!/usr/bin/env bash
# make noLD: a platform without the x87 80-bit format, simulated on x86-64.
# Builds the C++ suite and the package with -mlong-double-64 (long double is
# then the IEEE double format, as on arm64 macOS), with
# libm-long-double.h force-included so that the C long double maths calls
# reach routines of the matching format; checks that the built library
# really computes with 53-bit long doubles; runs both suites. Ends with one
# line "N passed, N failed" over both.
set -u
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${BUILD:-build}/noLD
jobs=${JOBS:-2}
flags="-mlong-double-64 -include $root/tools/noLD/libm-long-double.h"
mkdir -p "$build"
status=0; cpp_pass=0; cpp_fail=0; r_pass=0; r_fail=0

echo "== C++ suite with $flags"
if cmake -S tests/cpp -B "$build/cpp" -DCMAKE_CXX_FLAGS="$flags" >/dev/null &&
   cmake --build "$build/cpp" -j "$jobs" >"$build/cpp-build.log" 2>&1; then
  (cd "$build/cpp" && ctest --output-on-failure --timeout "${CTEST_TIMEOUT:-600}" -j "$jobs") | tee "$build/ctest.log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$build/ctest.log" | tail -1)
  total=$(echo "$summary" | sed -nE 's/.*out of ([0-9]+).*/\1/p')
  cpp_fail=$(echo "$summary" | sed -nE 's/.* ([0-9]+) tests failed.*/\1/p')
  if [ -n "$total" ] && [ -n "$cpp_fail" ]; then cpp_pass=$((total - cpp_fail)); else cpp_fail=1; fi
else
  tail -40 "$build/cpp-build.log"; echo "the C++ suite did not build"; cpp_fail=1
fi

echo "== the package with $flags"
cat >"$build/Makevars" <<MAKEVARS
CXXFLAGS += $flags
CXX11FLAGS += $flags
CXX14FLAGS += $flags
CXX17FLAGS += $flags
MAKEVARS
rm -rf "$build/lib" "$build/r-counts" && mkdir -p "$build/lib"
rm -f src/*.o src/*/*.o src/*.so
R_MAKEVARS_USER="$root/$build/Makevars" R CMD INSTALL --no-test-load -l "$build/lib" . >"$build/install.log" 2>&1
installed=$?
rm -f src/*.o src/*/*.o src/*.so
if [ $installed -ne 0 ] || ! grep -q -- -mlong-double-64 "$build/install.log"; then
  tail -40 "$build/install.log"; echo "the package did not build with $flags"; r_fail=1
else
  R_LIBS="$root/$build/lib" Rscript -e '
    library(sorvane)
    bits <- .Call("sorvane_long_double_digits", PACKAGE = "sorvane")
    if (bits != 53L) stop("the library computes with ", bits, "-bit long doubles, not 53")
    cat("long double in the library:", bits, "bits\n")
    r <- as.data.frame(testthat::test_dir("tests/testthat", package = "sorvane",
                                          load_package = "installed", reporter = "summary",
                                          stop_on_failure = FALSE))
    failed <- sum(r$failed > 0 | r$error)
    cat(sprintf("testthat: %d expectations passed, %d tests failed, %d skipped\n",
                sum(r$passed), failed, sum(r$skipped)))
    writeLines(as.character(c(sum(r$passed), failed)), "'"$build"'/r-counts")' 2>&1 | tee "$build/r.log"
  if [ -f "$build/r-counts" ]; then
    r_pass=$(sed -n 1p "$build/r-counts"); r_fail=$(sed -n 2p "$build/r-counts")
  else
    r_fail=1
  fi
fi
[ "$cpp_fail" -eq 0 ] && [ "$r_fail" -eq 0 ] || status=1
echo "$((cpp_pass + r_pass)) passed, $((cpp_fail + r_fail)) failed"
exit $status
