# The short way in: every target calls a CMake preset.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build demo test debug sanitize install fuzz bench clean

all: build

build:
	cmake --preset release
	cmake --build --preset release

demo: build
	cd examples/logs && ../../build/release/blv

test:
	./scripts/setup-deps
	cmake --preset release
	cmake --build --preset release
	ctest --preset release
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize
	./scripts/test-aarch64

debug:
	cmake --preset debug
	cmake --build --preset debug

sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

bench: build
	./bench/compare.sh

fuzz:
	./scripts/fuzz

# The byte kernels' test built for aarch64 and run under qemu-aarch64; it
# says so and passes where the cross compiler or qemu is missing.
.PHONY: test-aarch64
test-aarch64:
	./scripts/test-aarch64

clean:
	rm -rf build
