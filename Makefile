# Thin wrapper over CMake: `make test` is what CI runs (.ci/run).
JOBS    ?= $(shell nproc)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
GEN     := -G Ninja
CTEST   := ctest --output-on-failure --timeout 600 -j $(JOBS)

.PHONY: all deps build test test-unit test-asan test-tsan bench run clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The whole suite, then the same suite under AddressSanitizer + UBSan, then the concurrency tests under ThreadSanitizer.
test: test-unit test-asan test-tsan

test-unit: build
	@cd $(BUILD) && $(CTEST)

test-asan: deps
	@cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON -DKESTRANE_BENCHMARKS=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) -LE no-sanitizer

test-tsan: deps
	@cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_TSAN=ON -DKESTRANE_BENCHMARKS=OFF >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target concurrency-tests
	@cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L concurrency

bench: build
	@cmake --build $(BUILD) --target run-benchmarks

run:
	@echo "Kestrane has no runnable program yet: the engine, the bus and their tests are what exists (make test)." >&2
	@exit 1

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN)
