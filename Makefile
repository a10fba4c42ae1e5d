# Wraps CMake: `make demo` runs the program against the simulated receiver, `make test` runs
# every test. Both install missing Debian packages first.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all setup configure build test sanitize demo fuzz bench install package readme-screens clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# whole suite.
test: sanitize build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize: setup
	@cmake -S . -B $(BUILD)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFRG9600_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS) --target unit_tests
	@ctest --test-dir $(BUILD)-sanitize -L unit -j $(JOBS) --output-on-failure

# Fuzzes the key decoding and the frequency entry for FUZZ_SECONDS with libFuzzer.
FUZZ_SECONDS ?= 60
fuzz: setup
	@CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRG9600_FUZZ=ON -DFRG9600_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target entry_fuzzer
	@mkdir -p $(BUILD)-fuzz/corpus
	$(BUILD)-fuzz/tests/fuzz/entry_fuzzer -max_total_time=$(FUZZ_SECONDS) $(BUILD)-fuzz/corpus

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in build/, for example build/frg9600_1.0.0_amd64.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

# Measures the real program on a pseudo-terminal (docs/performance.md).
bench: build
	@$(BUILD)/bench/frg9600_bench

# Rewrites the screens in README.md from the real program.
readme-screens: build
	@FRG9600_UPDATE_README=1 $(BUILD)/tests/e2e_tests --gtest_filter='ReadmeScreens.*'

demo: build
	@bash scripts/demo.sh

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
