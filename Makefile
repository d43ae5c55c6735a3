# The short way in: every target calls a CMake preset. The viewer's own
# targets (build, demo, install, deb) use the "viewer" preset, which leaves
# the tests and benchmarks out, so they need none of the test libraries.
# The builds that CMake's makefiles run are make's children; without this
# each of their steps would say which directory it enters and leaves.
MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build demo release test debug sanitize clang install deb fuzz bench screenshots clean

all: build

build:
	./scripts/setup-deps viewer
	cmake --preset viewer
	cmake --build --preset viewer

demo: build
	cd examples/logs && ../../build/viewer/blv

# The optimized build with every test and the benchmarks (make bench uses it).
release:
	./scripts/setup-deps test
	cmake --preset release
	cmake --build --preset release

# It ends with the tests that were skipped and why, which ctest alone does not
# say, read from the JUnit file each ctest run writes into its build directory.
junit = build/release/junit.xml build/sanitize/junit.xml build/clang/junit.xml

test: release
	rm -f $(junit)
	ctest --preset release --output-junit junit.xml
	$(MAKE) sanitize
	@if command -v clang++ >/dev/null 2>&1; then $(MAKE) clang; \
	else echo "make test: no clang++, so the clang pass is left out"; fi
	$(MAKE) deb
	./scripts/check-deb
	./scripts/test-aarch64
	@./scripts/skipped-tests $(junit)

debug:
	./scripts/setup-deps test
	cmake --preset debug
	cmake --build --preset debug

sanitize:
	./scripts/setup-deps test
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize --output-junit junit.xml

# Everything built once more with clang, and the unit tests run: a fault only
# clang reports cannot land. The end-to-end tests are left to the other builds.
clang:
	./scripts/setup-deps test
	cmake --preset clang
	cmake --build --preset clang
	ctest --preset clang --output-junit junit.xml

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/viewer --prefix "$(PREFIX)"

deb:
	./scripts/setup-deps deb
	cmake --preset viewer
	cmake --build --preset viewer
	cpack --preset deb

bench: release
	./scripts/setup-deps bench
	./bench/compare.sh

fuzz:
	./scripts/setup-deps fuzz
	./scripts/fuzz

# The pictures in docs/, taken of the real viewer in xterm on a virtual
# display; run by hand when a screen they show changes.
screenshots: build
	./scripts/setup-deps screenshots
	./scripts/screenshots

# The byte kernels' test built for aarch64 and run under qemu-aarch64; it
# says so and passes where the cross compiler or qemu is missing.
.PHONY: test-aarch64
test-aarch64:
	./scripts/test-aarch64

clean:
	rm -rf build
