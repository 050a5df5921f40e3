#!/usr/bin/env bash
# Runs every test: the C++ suite (CMake, GoogleTest, CTest), then R CMD build
# and R CMD check --as-cran of the tarball, which runs the testthat suite.
# Ends with one line "N passed, N failed" over both suites. Fails unless the
# check's status is OK (no NOTE either); the two parts of the check that need
# the network, the incoming feasibility look-ups and the check of the system
# clock, are switched off by their environment variables; NOT_CRAN=true runs
# the tests that CRAN skips (the interrupts of child processes).
set -u
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cpp_pass=0; cpp_fail=0; r_pass=0; r_fail=0; status=0

if [ "${1:-}" != "--check-only" ]; then
  echo "== C++ suite"
  if cmake -S tests/cpp -B "$build/cpp" >/dev/null && cmake --build "$build/cpp" -j "${JOBS:-2}" >"$build/cpp-build.log" 2>&1; then
    (cd "$build/cpp" && ctest --output-on-failure --timeout "${CTEST_TIMEOUT:-600}" -j "${JOBS:-2}") | tee "$build/ctest.log"
    summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$build/ctest.log" | tail -1)
    total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
    cpp_fail=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
    if [ -n "$total" ] && [ -n "$cpp_fail" ]; then
      cpp_pass=$((total - cpp_fail))
    else
      cpp_fail=1
    fi
  else
    cat "$build/cpp-build.log"; echo "C++ suite did not build"; cpp_fail=1
  fi
  [ "$cpp_fail" -eq 0 ] || status=1
fi

echo "== R CMD build / R CMD check"
mkdir -p "$build"
rm -rf "$build/check" && mkdir -p "$build/check"
R CMD build . >"$build/check/build.log" 2>&1 || { cat "$build/check/build.log"; status=1; }
tarball=$(ls -t sorvane_*.tar.gz 2>/dev/null | head -1)
if [ -n "$tarball" ]; then
  mv "$tarball" "$build/check/"
  (cd "$build/check" && NOT_CRAN=true _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 \
     R CMD check --as-cran --no-manual "$tarball") | tee "$build/check/check.log"
  grep -qE '^Status: OK$' "$build/check/check.log" || status=1
  rout="$build/check/sorvane.Rcheck/tests/testthat.Rout"
  [ -f "$rout" ] || rout="$build/check/sorvane.Rcheck/tests/testthat.Rout.fail"
  line=$(grep -E '\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' "$rout" 2>/dev/null | tail -1)
  if [ -n "$line" ]; then
    r_fail=$(echo "$line" | sed -E 's/.*FAIL ([0-9]+).*/\1/')
    r_pass=$(echo "$line" | sed -E 's/.*PASS ([0-9]+).*/\1/')
    r_skip=$(echo "$line" | sed -E 's/.*SKIP ([0-9]+).*/\1/')
    echo "testthat: $line"
  else
    [ -f "$rout" ] && tail -40 "$rout"
    r_fail=1
  fi
else
  status=1
fi
[ "$r_fail" -eq 0 ] || status=1

echo "$((cpp_pass + r_pass)) passed, $((cpp_fail + r_fail)) failed"
exit $status
