# Wraps CMake: `make demo` runs the program against the simulated receiver, `make test` runs
# every test. Each target first installs the Debian packages of its tier (scripts/setup.sh):
# build, demo and install need the build tier alone, package the packaging tools, test, bench
# and readme-screens the test tier, fuzz clang.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

# The tests and the benchmark are configured only for the targets that run them, so the program
# builds without GoogleTest and libvterm.
TIER = build
TESTS = OFF
test sanitize bench readme-screens: TIER = test
test bench readme-screens: TESTS = ON
package: TIER = package
fuzz: TIER = fuzz

.PHONY: all setup configure build test sanitize release demo fuzz bench install package readme-screens clean

all: build

setup:
	@bash scripts/setup.sh $(TIER)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DFRG9600_TESTS=$(TESTS) -DFRG9600_WERROR=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, the Release
# build without a warning, then the whole suite. Run by root, the tests that depend on
# privileges skip, and ctest's summary does not say why: the line before it does (before, so
# that ctest's own summary stays the last word).
test: sanitize release build
	@if [ "$$(id -u)" -eq 0 ]; then \
		echo "As root, the tests of what root may do anyway (open any device, write in any folder) skip;" \
			"unprivileged_unit and unprivileged_e2e run them as a user who is not root."; \
	fi
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize: setup
	@cmake -S . -B $(BUILD)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFRG9600_SANITIZE=ON -DFRG9600_WERROR=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS) --target unit_tests entry_fuzzer_inputs
	@ctest --test-dir $(BUILD)-sanitize -L unit -j $(JOBS) --output-on-failure

# What the plain `cmake -DCMAKE_BUILD_TYPE=Release` build makes (its optimiser finds warnings
# the others do not), with warnings as errors: with the default compiler and the tests here, with
# clang (RELEASE_CXX=clang++) and without the tests, which its tier has no libraries for, in fuzz.
RELEASE_CXX ?= c++
RELEASE_TESTS ?= ON
release: setup
	@CXX=$(RELEASE_CXX) cmake -S . -B $(BUILD)-release-$(notdir $(RELEASE_CXX)) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFRG9600_TESTS=$(RELEASE_TESTS) -DFRG9600_WERROR=ON >/dev/null
	@cmake --build $(BUILD)-release-$(notdir $(RELEASE_CXX)) -j $(JOBS)

# The clang Release build, then fuzzes the key decoding and the frequency entry for
# FUZZ_SECONDS with libFuzzer.
FUZZ_SECONDS ?= 60
fuzz: setup
	@$(MAKE) --no-print-directory release RELEASE_CXX=clang++ RELEASE_TESTS=OFF TIER=fuzz
	@CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRG9600_FUZZ=ON -DFRG9600_TESTS=OFF -DFRG9600_WERROR=ON >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target entry_fuzzer
	@mkdir -p $(BUILD)-fuzz/corpus
	$(BUILD)-fuzz/tests/fuzz/entry_fuzzer -max_total_time=$(FUZZ_SECONDS) $(BUILD)-fuzz/corpus

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, built by dpkg-buildpackage and debhelper from a copy of the tree (so
# that neither the tree nor its parent directory collects build files), for example
# build/frg9600_1.0.0_amd64.deb, with its debug symbols, .buildinfo and .changes beside it
# and the build log in build/package.log. The unit tests do not run again here (nocheck); a
# plain `dpkg-buildpackage -b` in the tree runs them.
STAGE = $(BUILD)/package-stage
package: setup
	@rm -rf $(STAGE) && mkdir -p $(STAGE)/frg9600
	@tar -c --exclude-vcs --exclude=./build --exclude='./build-*' --exclude='./$(BUILD)' . | tar -x -C $(STAGE)/frg9600
	@cd $(STAGE)/frg9600 && DEB_BUILD_OPTIONS="nocheck $$DEB_BUILD_OPTIONS" \
		dpkg-buildpackage -b -us -uc -Pnocheck -J$(JOBS) >$(abspath $(BUILD))/package.log 2>&1 \
		|| { tail -n 40 $(abspath $(BUILD))/package.log; exit 1; }
	@mv $(STAGE)/*.deb $(STAGE)/*.buildinfo $(STAGE)/*.changes $(BUILD)/
	@rm -rf $(STAGE)
	@ls $(BUILD)/*.deb

# Measures the real program beside its yardsticks (bench/) and writes the figures into
# docs/performance.md.
bench: build
	@$(BUILD)/bench/frg9600_bench docs/performance.md
	@$(BUILD)/bench/serve_bench docs/performance.md
	@$(BUILD)/bench/serve_web_bench docs/performance.md
	@$(BUILD)/bench/scan_bench docs/performance.md

# Rewrites the screens in README.md from the real program, and the picture of the web page
# (docs/page.png) from the real page in a headless Chromium.
readme-screens: build
	@FRG9600_UPDATE_README=1 $(BUILD)/tests/e2e_tests --gtest_filter='ReadmeScreens.*'
	@/usr/bin/python3 scripts/page_screenshot.py $(BUILD) docs/page.png
	@/usr/bin/python3 scripts/station_screenshot.py $(BUILD) docs/station.png

demo: build
	@bash scripts/demo.sh

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-release-* $(BUILD)-fuzz
