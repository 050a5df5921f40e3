# Developer commands. `make install` installs what R lacks, the package, and
# prints an example; `make test` runs the C++ suite, then builds the package
# and runs R CMD check (which runs the testthat suite).

R ?= R
RSCRIPT ?= Rscript
BUILD ?= build

.PHONY: install test cpp-test check sanitize tsan fuzz fuzz-short valgrind bench clean

install:
	$(RSCRIPT) tools/install-deps.R
	$(R) CMD INSTALL .
	$(RSCRIPT) tools/example.R

test:
	bash tools/run-tests.sh

cpp-test:
	cmake -S tests/cpp -B $(BUILD)/cpp >/dev/null
	cmake --build $(BUILD)/cpp -j 4
	cd $(BUILD)/cpp && ctest --output-on-failure -j 4

sanitize:
	cmake -S tests/cpp -B $(BUILD)/sanitize -DSORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)/sanitize -j 4
	cd $(BUILD)/sanitize && ctest --output-on-failure -j 4

# The exact engine's tests under ThreadSanitizer (clang++-14 where present).
TSAN_CXX ?= $(shell command -v clang++-14 2>/dev/null || echo g++)
tsan:
	cmake -S tests/cpp -B $(BUILD)/tsan -DSORVANE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(TSAN_CXX) >/dev/null
	cmake --build $(BUILD)/tsan -j 4 --target test_exact
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j 4 -R 'ExactThreads|Exact\.(Poll|InPlace|BadArg|Special)'

# libFuzzer targets (clang); FUZZ_SECONDS per target, run side by side.
FUZZ_SECONDS ?= 450
fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

fuzz-short:
	bash fuzz/run.sh 7

# Every error path of the routine under valgrind, on the installed package.
valgrind:
	$(R) -d "valgrind --leak-check=full --error-exitcode=1" --vanilla --slave -f tools/valgrind-routine.R

check:
	bash tools/run-tests.sh --check-only

# Benchmarks on one core (BENCH_CORE=n to choose it); tables, CSV and plots
# go to bench/results.
bench:
	bash bench/run.sh

clean:
	rm -rf $(BUILD) sorvane_*.tar.gz sorvane.Rcheck src/*.o src/*/*.o src/*.so
