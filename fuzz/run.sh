#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), as many at
# once as there are cores (FUZZ_JOBS to change it). Every target starts from
# its committed corpus, fuzz/corpus/<target>, copied into
# $BUILD/fuzz/corpus/<target>, where new inputs collect; crashes, leaks and
# timeouts land in $BUILD/fuzz/artifacts/<target>. Prints one line per target
# (executions, coverage, corpus, speed) and exits non-zero if any target
# found something.
#   bash fuzz/run.sh [SECONDS] [TARGET ...]
set -u
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${BUILD:-build}/fuzz
cxx=${FUZZ_CXX:-clang++-14}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=${*:-fuzz_params fuzz_dadd fuzz_dmul fuzz_dinv fuzz_inner_mul fuzz_inner_inv fuzz_show fuzz_dexp fuzz_exact}

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

run_one() {
    t=$1
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
    [ -d "fuzz/corpus/$t" ] && cp -n fuzz/corpus/"$t"/* "$build/corpus/$t/" 2>/dev/null
    dict=()
    [ "$t" = fuzz_params ] && dict=(-dict=fuzz/params.dict)
    "$build/$t" "$build/corpus/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
        >"$build/$t.log" 2>&1
    echo $? >"$build/$t.rc"
}
export -f run_one
export build seconds
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-16s %12s %8s %8s %8s %10s %s\n' target executions cov ft corpus exec/s result
for t in $targets; do
    log="$build/$t.log"
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
    cov=$(echo "$last" | sed -nE 's/.* cov: ([0-9]+).*/\1/p')
    ft=$(echo "$last" | sed -nE 's/.* ft: ([0-9]+).*/\1/p')
    corp=$(echo "$last" | sed -nE 's/.* corp: ([0-9]+).*/\1/p')
    speed=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log" | tail -1)
    rc=$(cat "$build/$t.rc" 2>/dev/null || echo 1)
    result=ok
    if [ "$rc" != 0 ]; then
        result="FOUND (rc $rc): $(ls "$build/artifacts/$t" | head -3 | tr '\n' ' ')"
        status=1
    fi
    printf '%-16s %12s %8s %8s %8s %10s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${speed:-?}" "$result"
    if [ "$rc" != 0 ]; then
        grep -A12 -E 'FUZZ CHECK FAILED|ERROR: (Address|Leak|libFuzzer)|runtime error' "$log" | head -30
    fi
done
exit $status
