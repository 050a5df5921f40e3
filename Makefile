# Developer commands. `make install` installs what the package needs, the
# package with its vignette, and prints an example; `make test` installs what the tests need,
# runs the C++ suite, then builds the package and runs R CMD check --as-cran
# (which runs the testthat suite). Every target that needs something a fresh
# machine lacks installs it first (tools/deps.sh: Debian packages as root,
# R packages from Debian or from R's configured repositories).

R ?= R
RSCRIPT ?= Rscript
BUILD ?= build
# Parallel jobs of the C++ builds and of CTest.
JOBS ?= 2
# `make install LIB=dir` installs into the library dir instead of R's default.
LIB ?=
# Seconds one C++ test may take before CTest stops it (its default is 1500),
# so that a test that hangs cannot use up CI's time.
CTEST_TIMEOUT ?= 600

export BUILD JOBS RSCRIPT CTEST_TIMEOUT

STALE_OBJECTS = src/*.o src/*/*.o src/*.so

.PHONY: install test cpp-test check sanitize tsan fuzz fuzz-short valgrind noLD bench clean

# The package is built (with its vignette where knitr, rmarkdown and pandoc
# are there or can be installed) into $(BUILD)/package and installed from
# the tarball.
install:
	bash tools/deps.sh package
	bash tools/deps.sh vignette || echo "make install: the vignette's tools could not be installed; going on without them" >&2
	rm -f $(STALE_OBJECTS)
	R="$(R)" LIB="$(LIB)" bash tools/install-package.sh
	rm -f $(STALE_OBJECTS)
	$(if $(LIB),R_LIBS=$(LIB)) $(RSCRIPT) tools/example.R

test:
	bash tools/deps.sh cpp rtest rcheck
	bash tools/run-tests.sh

cpp-test:
	bash tools/deps.sh cpp
	cmake -S tests/cpp -B $(BUILD)/cpp >/dev/null
	cmake --build $(BUILD)/cpp -j $(JOBS)
	cd $(BUILD)/cpp && ctest --output-on-failure --timeout $(CTEST_TIMEOUT) -j $(JOBS)

check:
	bash tools/deps.sh rtest rcheck
	bash tools/run-tests.sh --check-only

sanitize:
	bash tools/deps.sh cpp
	cmake -S tests/cpp -B $(BUILD)/sanitize -DSORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	cd $(BUILD)/sanitize && ctest --output-on-failure --timeout $(CTEST_TIMEOUT) -j $(JOBS)

# The exact engine's and the fitter's threaded tests under ThreadSanitizer,
# with clang++-14 (the fitter's callers on threads of their own: OpenMP is
# left out of this build, see tests/cpp/CMakeLists.txt).
TSAN_CXX ?= clang++-14
tsan:
	bash tools/deps.sh cpp clang
	cmake -S tests/cpp -B $(BUILD)/tsan -DSORVANE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(TSAN_CXX) >/dev/null
	cmake --build $(BUILD)/tsan -j $(JOBS) --target test_exact test_fit
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure --timeout $(CTEST_TIMEOUT) -j $(JOBS) -R 'ExactThreads|Exact\.(Poll|InPlace|BadArg|Special)|Fit\.'

# libFuzzer targets (clang); FUZZ_SECONDS per target, run side by side.
FUZZ_SECONDS ?= 450
fuzz:
	bash tools/deps.sh cpp clang
	bash fuzz/run.sh $(FUZZ_SECONDS)

fuzz-short:
	bash tools/deps.sh cpp clang
	bash fuzz/run.sh 7

# Every error path of the routine under valgrind, on the installed package
# (make install first).
valgrind:
	bash tools/deps.sh valgrind
	$(if $(LIB),R_LIBS=$(LIB)) $(R) -d "valgrind --leak-check=full --error-exitcode=1" --vanilla --slave -f tools/valgrind-routine.R

# A platform without the x87 format, simulated: the package and the C++
# suite built with -mlong-double-64, and both suites run. Without extended
# precision the exact engine's thousand-phase chains take the double-double
# series (Exact.LongChains runs about 7.5 minutes here), so a test may take
# half as long again as elsewhere before CTest stops it.
noLD:
	bash tools/deps.sh cpp rtest
	CTEST_TIMEOUT=$$(( $(CTEST_TIMEOUT) * 3 / 2 )) bash tools/noLD/run.sh

# Benchmarks on one core (BENCH_CORE=n to choose it); tables, CSV and plots
# go to bench/results.
bench:
	bash bench/run.sh

clean:
	rm -rf $(BUILD) sorvane_*.tar.gz sorvane.Rcheck $(STALE_OBJECTS)
