# Thin wrapper over CMake: `make test` is what CI runs (.ci/run).
JOBS    ?= $(shell nproc)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
FUZZ    ?= build-fuzz
FUZZ_SOUND ?= build-fuzz-soundboard
FUZZ_TFLITE ?= build-fuzz-tflite
FUZZ_RUNS := fuzz-run-frames fuzz-run-decoder fuzz-run-archive fuzz-run-tflite
GEN     := -G Ninja
CTEST   := ctest --output-on-failure --timeout 600 -j $(JOBS)
# Sanitizer reports need file and line, not variables and types: line tables alone compile much faster.
SANITIZER_DEBUG_INFO := -g1
# The sanitized trees build at -Og: the signal-processing tests run about three times faster than unoptimised
# for a tenth more compile time (-O1 gains a little more but compiles half as long again), and the
# frame pointers the sanitizers ask for keep the reports' stacks whole. The ThreadSanitizer tree compiles a
# sixth faster at -Og than at -O1, and its concurrency tests take as long.
SANITIZER_OPTIMISATION := -Og
# Every tree `make test` makes compiles each library (each fuzzer) as one unity source, which instantiates and
# optimises the templates its files share once instead of once per batch (the content agent's library at -O2:
# 58 s of CPU instead of 138 s; the sanitized tree's libraries 818 s instead of 1,178). A fresh clone builds them
# once; a tree a developer edits in can keep batches of twelve, which rebuild a changed file's batch alone:
# `make test-asan ASAN_UNITY_BATCH=12`, or the CMake default when configured by hand.
ONE_SOURCE_LIBRARIES := -DKESTRANE_UNITY_BATCH_SIZE=0
ASAN_UNITY_BATCH ?= 0
ONE_SOURCE_FUZZER := -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0

.PHONY: all deps test-deps configure build test test-unit test-asan asan-benchmarks test-tsan tsan-tree fuzz-smoke fuzz-trees $(FUZZ_RUNS) bench run clean
.PHONY: package package-build test-package test-install

all: build

# What the programs build and run with; the tests and benchmarks also load the browser tests' Node modules and
# the TFLite test peer (test-deps), which `make run` never needs.
deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --tests

configure: deps
	@cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The whole suite once, under AddressSanitizer + UBSan (it also
# compiles the benchmarks, so they cannot rot unseen), then the concurrency tests under ThreadSanitizer, then short
# libFuzzer runs of the bus decoder, the sound-file decoder front end, the voice package archive and the TFLite model
# loader. The plain
# optimised build serves `make run` and `make bench`; `make test-unit` runs the suite on it.
# While the sanitized suite runs, the ThreadSanitizer and fuzz trees are built beside it in the idle scheduling
# class, which only gets a core that nothing else wants: the real-time audio tests spend most of their minutes
# waiting on the sound server, and their slot's core would otherwise stand still. The sanitized tree's
# benchmarks, which no test runs, are compiled there too (asan-benchmarks), after the tests' programs.
# The slowest tests of the ASan+UBSan run close it, so a test that grows slow shows.
test: IDLE_BUILDS = tsan-tree fuzz-trees package-build
test: test-asan test-tsan fuzz-smoke test-package
	@scripts/slowest-tests $(ASAN)/test-results.xml 20

test-unit: build test-deps
	@cd $(BUILD) && $(CTEST) -LE 'package|install'

# A failed run ends with why each test failed (scripts/failed-test-output): a log cut to its last lines keeps it.
# IDLE_BUILDS: further make targets built in the idle scheduling class while the tests run, before the
# benchmarks; their output goes to IDLE_LOG and is shown when they fail.
IDLE_LOG = $(abspath $(ASAN))/idle-builds.log
test-asan: test-deps
	@echo "== ASan+UBSan build"
	@cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZER_OPTIMISATION) $(SANITIZER_DEBUG_INFO)" -DKESTRANE_SANITIZE=ON \
		-DKESTRANE_UNITY_BATCH_SIZE=$(ASAN_UNITY_BATCH) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@echo "== ASan+UBSan tests"
	@chrt --idle 0 $(MAKE) --no-print-directory $(IDLE_BUILDS) asan-benchmarks >$(IDLE_LOG) 2>&1 & idle=$$!; \
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt UBSAN_OPTIONS=print_stacktrace=1 \
		$(CTEST) -LE 'package|install' --output-junit $(abspath $(ASAN))/test-results.xml; status=$$?; \
	[ $$status -eq 0 ] || $(CURDIR)/scripts/failed-test-output $(abspath $(ASAN))/test-results.xml; \
	wait $$idle || { cat $(IDLE_LOG); status=1; }; exit $$status

asan-benchmarks:
	@cmake --build $(ASAN) -j $(JOBS) --target compile-benchmarks

test-tsan: test-deps
	@echo "== ThreadSanitizer build and tests"
	@$(MAKE) --no-print-directory tsan-tree
	@cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
		$(CTEST) -L concurrency --output-junit $(abspath $(TSAN))/test-results.xml || \
		{ $(CURDIR)/scripts/failed-test-output $(abspath $(TSAN))/test-results.xml; exit 1; }

tsan-tree:
	@cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZER_OPTIMISATION) $(SANITIZER_DEBUG_INFO) -DNDEBUG" \
		-DKESTRANE_TSAN=ON -DKESTRANE_BENCHMARKS=OFF $(ONE_SOURCE_LIBRARIES) >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target concurrency-tests

# About 30 seconds of libFuzzer on each target: the bus frame and envelope decoder, the sound-file decoder
# front end, the voice package archive and the TFLite model loader (each area its own clang build). The runs go side
# by side, three at a time:
# each is bounded by wall time, so running them one after another only adds a minute.
fuzz-smoke: test-deps
	@echo "== Fuzz smoke"
	@$(MAKE) --no-print-directory fuzz-trees
	@mkdir -p $(FUZZ)/corpus $(FUZZ_SOUND)/decoder-corpus $(FUZZ_SOUND)/archive-corpus $(FUZZ_TFLITE)/corpus
	@$(MAKE) --no-print-directory -j 3 --output-sync=target $(FUZZ_RUNS)

fuzz-trees:
	@cmake -S agents/bus/fuzz -B $(FUZZ) $(GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo $(ONE_SOURCE_FUZZER) >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)
	@cmake -S engine/soundboard/fuzz -B $(FUZZ_SOUND) $(GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		$(ONE_SOURCE_FUZZER) >/dev/null
	@cmake --build $(FUZZ_SOUND) -j $(JOBS)
	@cmake -S ai/tflite/fuzz -B $(FUZZ_TFLITE) $(GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		$(ONE_SOURCE_FUZZER) >/dev/null
	@cmake --build $(FUZZ_TFLITE) -j $(JOBS)

fuzz-run-frames:
	@$(FUZZ)/message_frames_fuzzer -max_total_time=30 -print_final_stats=1 -dict=agents/bus/fuzz/envelope.dict $(FUZZ)/corpus
fuzz-run-decoder:
	@LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt $(FUZZ_SOUND)/sound_decoder_fuzzer -max_total_time=30 \
		-print_final_stats=1 -artifact_prefix=$(FUZZ_SOUND)/ $(FUZZ_SOUND)/decoder-corpus $(FUZZ_SOUND)/seeds/sounds
fuzz-run-archive:
	@LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt $(FUZZ_SOUND)/content_archive_fuzzer -max_total_time=30 \
		-print_final_stats=1 -artifact_prefix=$(FUZZ_SOUND)/ $(FUZZ_SOUND)/archive-corpus $(FUZZ_SOUND)/seeds/packages
fuzz-run-tflite:
	@$(FUZZ_TFLITE)/model_loader_fuzzer -max_total_time=30 -print_final_stats=1 -dict=ai/tflite/fuzz/tflite.dict \
		-artifact_prefix=$(FUZZ_TFLITE)/ $(FUZZ_TFLITE)/corpus $(FUZZ_TFLITE)/seeds

bench: build test-deps
	@cmake --build $(BUILD) --target run-benchmarks

# The desktop program Kestrane, which runs the bus broker and starts the audio agent and the content agent
# (with a private PulseAudio when no sound server is reachable, and the stand-in content service when none is
# configured), built alone without the tests and benchmarks; Ctrl-C stops them.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Kestrane kestrane-cds-standin kestrane-bus
	@scripts/run-agent $(BUILD)

# The Debian package (packaging/): kestrane_<version>_<arch>.deb in $(PACKAGE), built for any x86-64 processor
# rather than this one (its AI voices pick their AVX2 code at run time). Its tests (label package) are programs of
# the sanitized tree, which has the stand-in services they run it with: they check it with lintian, appstreamcli
# and desktop-file-validate, run the program from the unpacked package, and install and remove it.
PACKAGE ?= build-package
PACKAGED_PROGRAMS := Kestrane KestraneAudioAgent KestraneCDSAgent kestrane-cds-standin Cpuvet
# The package's programs build with Debian's hardening flags as dpkg-buildflags gives them to a package that asks
# for all of it (stack protector, fortified functions, bind-now, PIE), with the stack-clash and control-flow (CET)
# protection that Debian 13's dpkg-buildflags adds by default on x86-64 and Debian 12's only on request, and
# without debug information, which the stripped package would not carry. docs/performance.md gives what they cost
# the audio path.
PACKAGE_BUILDFLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g \
	DEB_CFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection" \
	DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection" dpkg-buildflags --get
PACKAGE_CFLAGS = $(shell $(PACKAGE_BUILDFLAGS) CPPFLAGS) $(shell $(PACKAGE_BUILDFLAGS) CFLAGS)
PACKAGE_CXXFLAGS = $(shell $(PACKAGE_BUILDFLAGS) CPPFLAGS) $(shell $(PACKAGE_BUILDFLAGS) CXXFLAGS)
PACKAGE_LDFLAGS = $(shell $(PACKAGE_BUILDFLAGS) LDFLAGS)
package: deps
	@$(MAKE) --no-print-directory package-build
	@ls $(PACKAGE)/kestrane_*.deb

package-build:
	@cmake -S . -B $(PACKAGE) $(GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
		-DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_CXX_FLAGS="$(PACKAGE_CXXFLAGS)" -DCMAKE_C_FLAGS="$(PACKAGE_CFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(PACKAGE_LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(PACKAGE_LDFLAGS)" \
		-DKESTRANE_NATIVE=OFF -DKESTRANE_BENCHMARKS=OFF \
		-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $(ONE_SOURCE_LIBRARIES) >/dev/null
	@cmake --build $(PACKAGE) -j $(JOBS) --target $(PACKAGED_PROGRAMS)
	@cd $(PACKAGE) && cpack -G DEB >/dev/null

# After test-asan, which builds the tests' programs.
test-package: test-deps
	@echo "== Package tests"
	@$(MAKE) --no-print-directory package-build
	@cd $(ASAN) && KESTRANE_PACKAGE_FOLDER=$(abspath $(PACKAGE)) ASAN_OPTIONS=detect_leaks=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt UBSAN_OPTIONS=print_stacktrace=1 \
		$(CTEST) -L package --output-junit $(abspath $(ASAN))/package-test-results.xml || \
		{ $(CURDIR)/scripts/failed-test-output $(abspath $(ASAN))/package-test-results.xml; exit 1; }

# The package on a fresh, minimal Debian 12 (packaging/tests/fresh_install_test.cpp, label install): a debootstrap
# root from the package registry, the package installed there with apt without Recommends, and the installed
# program run by a user of that system on a sound server of their own with no configuration. It needs root, the
# registry and several minutes (docs/testing.md), so `make test` leaves it out.
test-install: package configure
	@echo "== Fresh installation test"
	@cmake --build $(BUILD) -j $(JOBS) --target packaging_fresh_install_test
	@cd $(BUILD) && KESTRANE_PACKAGE_FOLDER=$(abspath $(PACKAGE)) ctest --output-on-failure --timeout 3600 -L install

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZ) $(FUZZ_SOUND) $(PACKAGE)
