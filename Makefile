# Entry points for developers and CI. See README.md.
JOBS ?= $(shell nproc)
BUILD_TEST    ?= build/asan
BUILD_RELEASE ?= build/release
BUILD_TSAN    ?= build/tsan
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: deps test build bench tsan package clean
.DEFAULT_GOAL := build

deps:
	scripts/install-deps

# Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and every test.
test: deps
	cmake -S . -B $(BUILD_TEST) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUINTARA_SANITIZE=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Release build.
build: deps
	cmake -S . -B $(BUILD_RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

# The installer's package and the installer beside it: build/release/package/.
package: build
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target quintara_package

# Threaded code under ThreadSanitizer (tests labelled "threads").
tsan: deps
	cmake -S . -B $(BUILD_TSAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUINTARA_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	cd $(BUILD_TSAN) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L threads

# Google Benchmark programs in a release build.
bench: build
	@set -e; for b in $$(find $(BUILD_RELEASE)/bench -type f -name 'bench_*' -perm -u+x | sort); do echo "== $$b"; "$$b"; done

clean:
	rm -rf build
