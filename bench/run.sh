#!/usr/bin/env bash
# Runs the benchmark suite on one core (BENCH_CORE, 0 unless told) and writes
# a table (.txt), the raw figures (.csv) and a log-log plot (.png) per
# section into bench/results:
#   1 the routine against its floor     3 dcox/pcox against the bare call
#   2 against actuar and a closed form, 4 the arithmetic against MPFR
#     and what extended precision buys
#   5 the probe beside ten points, and the fixed cost of a call
#   6 dcox/pcox's exact and closed methods beside mapfit, actuar and
#     matrixdist: speed, set-up of a new parameter set, accuracy against
#     MPFR (the peers from CRAN into build/bench/peers, not into R's library)
#   7 fitcox beside matrixdist's and mapfit's EM fits: time and
#     log-likelihood reached; the native log-likelihood on several threads
#   8 fitcox beside matrixdist and mapfit again: the maximum reached on
#     heavy-tailed and mixed data up to 16 phases, fitcox_dist beside
#     mapfit's density fit, and fitcox's time against n and pn (one core)
#   9 regression: fitcox with a formula (AFT and PH) beside flexsurvreg with
#     flexsurv_coxian and matrixdist's reg(), time and log-likelihood
# The package is installed from the working tree into a private library
# under build/bench, so nothing outside build/ and bench/results changes.
# BENCH_QUICK=1 makes a short trial run; BENCH_SECTIONS="1 4" runs a subset;
# BENCH_RAPI_TREE=DIR takes dcox/pcox for section 3 from another tree.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${BUILD:-build}/bench
core=${BENCH_CORE:-0}
sections=${BENCH_SECTIONS:-1 2 3 4 5 6 7 8 9}
export BENCH_CORE=$core BENCH_DIR=$root/bench BENCH_RCPP_CACHE=$build/rcpp
export BENCH_RESULTS=${BENCH_RESULTS:-$root/bench/results}
export BENCH_PEERS_LIB=$build/peers
pin="taskset -c $core"
mkdir -p "$build" "$BENCH_RESULTS"

# What the suite needs beyond the package's own build tools (Debian:
# r-cran-rcpp r-cran-actuar cmake libbenchmark-dev libmpfr-dev util-linux).
missing=""
command -v taskset >/dev/null || missing="$missing taskset"
command -v cmake >/dev/null || missing="$missing cmake"
Rscript -e 'quit(status = !all(vapply(c("Rcpp", "actuar"), requireNamespace, TRUE, quietly = TRUE)))' ||
  missing="$missing R-packages-Rcpp-and-actuar"
# Google Benchmark and MPFR are found, or named, by bench/cpp's CMake.
if [ -n "$missing" ]; then
  echo "bench: missing:$missing"; exit 1
fi

if [ -n "${BENCH_QUICK:-}" ]; then
  gb_flags="--benchmark_repetitions=3 --benchmark_min_time=0.02"
else
  gb_flags="--benchmark_repetitions=${BENCH_REPS:-9} --benchmark_min_time=0.2"
fi
gb_flags="$gb_flags --benchmark_enable_random_interleaving=true --benchmark_out_format=csv"

# Installs the tree $1 (its tracked and untracked, not ignored files as they
# are now) into the library $2.
install_tree() {
  local tree=$1 lib=$2 pkg=$2.src
  rm -rf "$pkg" "$lib"
  mkdir -p "$pkg" "$lib"
  (cd "$tree" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$pkg"
  if ! R CMD INSTALL --no-docs -l "$lib" "$pkg" >"$lib.log" 2>&1; then
    cat "$lib.log"; echo "bench: installing $tree failed"; exit 1
  fi
}

wants() { case " $sections " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

if wants 1 || wants 2 || wants 3 || wants 6 || wants 7 || wants 8 || wants 9; then
  echo "== installing the package into $build/lib"
  install_tree "$root" "$build/lib"
fi

run_r() {  # section number, library, script arguments...
  local n=$1 lib=$2; shift 2
  echo "== section $n"
  R_LIBS="$lib" $pin Rscript "$root/bench/R/section$n.R" "$@" | tee "$BENCH_RESULTS/section$n.txt"
}

build_native() {
  [ -n "${native_built:-}" ] && return 0
  echo "== building the native benchmarks"
  cmake -S "$root/bench/cpp" -B "$build/cpp" >"$build/cmake.log"
  cmake --build "$build/cpp" -j "${JOBS:-4}" >>"$build/cmake.log" 2>&1 || { cat "$build/cmake.log"; exit 1; }
  native_built=1
}

wants 1 && run_r 1 "$build/lib"
if wants 2; then
  run_r 2 "$build/lib"
  build_native
  "$build/cpp/accuracy" >"$build/accuracy.csv"
  Rscript "$root/bench/R/accuracy.R" "$build/accuracy.csv" | tee "$BENCH_RESULTS/section2_accuracy.txt"
fi
if wants 3; then
  lib3=$build/lib
  if [ -n "${BENCH_RAPI_TREE:-}" ]; then
    echo "== installing $BENCH_RAPI_TREE into $build/lib-rapi"
    install_tree "$BENCH_RAPI_TREE" "$build/lib-rapi"
    lib3=$build/lib-rapi
  fi
  run_r 3 "$lib3"
fi

if wants 4 || wants 5; then
  build_native
fi
if wants 4; then
  echo "== section 4 (Google Benchmark, this takes a few minutes)"
  $pin "$build/cpp/bench_dloat" $gb_flags --benchmark_out="$build/bench_dloat.csv" >"$build/bench_dloat.out" 2>&1 ||
    { cat "$build/bench_dloat.out"; exit 1; }
  $pin Rscript "$root/bench/R/section4.R" "$build/bench_dloat.csv" | tee "$BENCH_RESULTS/section4.txt"
fi
if wants 5; then
  echo "== section 5"
  $pin "$build/cpp/bench_native" $gb_flags --benchmark_out="$build/bench_native.csv" >"$build/bench_native.out" 2>&1 ||
    { cat "$build/bench_native.out"; exit 1; }
  $pin Rscript "$root/bench/R/section5.R" "$build/bench_native.csv" | tee "$BENCH_RESULTS/section5.txt"
fi

if wants 6 || wants 7 || wants 8 || wants 9; then
  # The peers that neither R's library nor build/bench/peers has, from CRAN;
  # section 6 leaves out any that could not be installed.
  mkdir -p "$BENCH_PEERS_LIB"
  R_LIBS="$BENCH_PEERS_LIB" Rscript -e '
    want <- c("mapfit", "matrixdist", "actuar", "Rmpfr", "flexsurv")
    need <- want[!nzchar(vapply(want, function(p) system.file(package = p), ""))]
    repos <- getOption("repos")
    if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) repos <- c(CRAN = "https://cloud.r-project.org")
    if (length(need)) install.packages(need, lib = Sys.getenv("BENCH_PEERS_LIB"), repos = repos)' \
    >"$build/peers.log" 2>&1 || echo "bench: installing the peers failed (see $build/peers.log)"
  wants 6 && run_r 6 "$build/lib"
fi
# Section 7 runs the threads part on two cores: BENCH_CORE and the next.
if wants 7; then
  echo "== section 7"
  R_LIBS="$build/lib" taskset -c "$core,$((core + 1))" Rscript "$root/bench/R/section7.R" | tee "$BENCH_RESULTS/section7.txt"
fi

wants 8 && run_r 8 "$build/lib"
wants 9 && run_r 9 "$build/lib"

Rscript "$root/bench/R/plot.R"
Rscript "$root/bench/R/readme.R"   # the README's tables, as performance.md
echo "== results in $BENCH_RESULTS"
