# The project's two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS := $(basename $(notdir $(wildcard tests/fuzz/*_fuzz.cpp)))
JOBS ?= $(shell nproc)

.PHONY: all setup setup-build build run test test-unit test-asan test-fuzz bench package install docs clean

all: build

# What the tests need on top of what the build needs.
setup:
	@bash scripts/setup --tests

setup-build:
	@bash scripts/setup

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

# Opens the program's window; without a display it runs headless for a few seconds and writes
# the last frame to a PNG. Builds only the program and the two modules it loads.
run: setup-build $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target ondrevel velum_module std_module
	@bash scripts/run $(BUILD)

# Builds everything, runs every test, then the unit and platform tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the painter's worker threads under
# ThreadSanitizer, then every fuzz target for a bounded time, then the API reference (which
# must make Doxygen warn about nothing).
test: build
	cd $(BUILD) && ctest --output-on-failure
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELUM_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -L sanitized
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELUM_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target rowpool_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -R rowpool_tests
	$(MAKE) --no-print-directory test-fuzz
	$(MAKE) --no-print-directory docs

# Each libFuzzer target (clang, ASan + UBSan) for FUZZ_SECONDS on a copy of its seed corpus, so
# that the inputs it finds stay out of the repository. A crash, a leak, a broken invariant or an
# input that takes over 25 s fails the run; the input is kept in $(FUZZ_BUILD)/crashes/.
test-fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELUM_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@mkdir -p $(FUZZ_BUILD)/crashes
	@set -e; for t in $(FUZZ_TARGETS); do \
	  run=$(FUZZ_BUILD)/corpus-run/$$t; rm -rf $$run; mkdir -p $$run; cp tests/fuzz/corpus/$$t/* $$run/; \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  LD_LIBRARY_PATH=$(CURDIR)/$(FUZZ_BUILD)/fake:$(CURDIR)/$(FUZZ_BUILD) $(FUZZ_BUILD)/$$t $$run \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=25 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- 2>$(FUZZ_BUILD)/$$t.log \
	    || { tail -n 60 $(FUZZ_BUILD)/$$t.log; echo "$$t failed: see $(FUZZ_BUILD)/$$t.log"; exit 1; }; \
	  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" $(FUZZ_BUILD)/$$t.log; \
	done

# The API reference of the public headers (velum/, kiln/) with Doxygen, into $(BUILD)/docs/html;
# fails on any Doxygen warning.
docs: setup
	@mkdir -p $(BUILD)/docs
	VELUM_DOCS_OUT=$(CURDIR)/$(BUILD)/docs doxygen docs/Doxyfile
	@if [ -s $(BUILD)/docs/warnings.log ]; then cat $(BUILD)/docs/warnings.log; echo "docs: Doxygen warned"; exit 1; fi
	@echo "docs: $(BUILD)/docs/html/index.html"

# A Debian package of everything `install` installs, in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

# Installs into PREFIX (default /usr/local): headers, libvelum.a, the modules, the programs, the
# CMake package and velum.pc.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@for b in $(BUILD)/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
