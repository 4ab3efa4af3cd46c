# The two commands of the quick start: `make run` and `make test`. Both install
# what is missing, configure and build first.
BUILD := build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-unit test-sanitize test-fuzz clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/adm1 run

test-unit: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@ctest --test-dir build-sanitize --output-on-failure -j $(JOBS) -L unit

# The file readers under libFuzzer, for a bounded time each.
test-fuzz: deps
	@if [ -f fuzz/CMakeLists.txt ]; then \
	  cmake --preset fuzz >/dev/null && cmake --build build-fuzz -j $(JOBS) && \
	  scripts/run-fuzzers.sh build-fuzz; \
	fi

test: test-unit test-sanitize test-fuzz

clean:
	rm -rf build build-debug build-sanitize build-fuzz
