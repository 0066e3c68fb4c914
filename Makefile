# One-command entry points. Build output goes to standard error so that
# `make run ARGS=... > list.csv` writes only the listing.
BUILD_DIR    ?= build
SAN_DIR      ?= build-sanitize
WIN_DIR      ?= build-windows
CMAKE_FLAGS  ?=
PREFIX       ?= /usr/local
MAKEFLAGS    += --no-print-directory

# ON builds the test suite too: make test and make test-windows ask for it.
TESTS        ?= OFF

.PHONY: all deps test-deps build run test test-sanitize bench bench-patterns clean windows windows-deps test-windows \
        install package test-package windows-package test-windows-package

all: build

# The build's packages and the program's own.
deps:
	@scripts/install-deps.sh --build

# Those and the servers, tools and modules the tests use.
test-deps:
	@scripts/install-deps.sh --build --test

# The program (and its readers' module, manual page and completion) only;
# TESTS=ON adds the test suite.
build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRTALLY_TESTS=$(TESTS) $(CMAKE_FLAGS) >&2
	@cmake --build $(BUILD_DIR) >&2

run: build
	@./$(BUILD_DIR)/dirtally $(if $(ARGS),$(ARGS),.)

test: test-deps
	@$(MAKE) build TESTS=ON
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j2

test-sanitize: test-deps
	@cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDIRTALLY_SANITIZE=ON -DDIRTALLY_TESTS=ON \
	  $(CMAKE_FLAGS) >&2
	@cmake --build $(SAN_DIR) >&2
	@ctest --test-dir $(SAN_DIR) --output-on-failure -j2

bench: build
	@scripts/install-deps.sh --bench
	@bench/run.sh

bench-patterns: deps
	@scripts/install-deps.sh --bench
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRTALLY_TESTS=OFF -DDIRTALLY_BENCH=ON >&2
	@cmake --build build-bench --target dirtally_pattern_bench >&2
	@./build-bench/dirtally_pattern_bench

# Installs the program, its manual page, its bash completion and its
# documents under $(PREFIX); DESTDIR=/some/root stages them there instead.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package: $(BUILD_DIR)/dirtally_<version>_amd64.deb.
package: build
	@scripts/install-deps.sh --package
	@cd $(BUILD_DIR) && cpack -G DEB >&2

# Lints, installs, runs and removes that package on this machine.
test-package: package
	@scripts/test-package.sh $(BUILD_DIR)/dirtally_*_amd64.deb

# The Windows executable, cross-built with MinGW-w64: $(WIN_DIR)/dirtally.exe.
windows-deps:
	@scripts/install-deps.sh --build --windows
	@scripts/build-windows-deps.sh $(WIN_DIR)

windows: windows-deps
	@cmake -S . -B $(WIN_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >&2
	@cmake --build $(WIN_DIR) >&2

# The unit tests under Wine, and the CLI tests of the Linux build run
# against dirtally.exe.
test-windows: windows test-deps
	@$(MAKE) build TESTS=ON
	@scripts/test-windows.sh $(WIN_DIR) $(BUILD_DIR)

# The Windows download: $(WIN_DIR)/dirtally-<version>-windows-x64.zip.
windows-package: windows
	@cd $(WIN_DIR) && cpack -G ZIP >&2

test-windows-package: windows-package
	@scripts/test-windows-package.sh $(WIN_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SAN_DIR) $(WIN_DIR)
