# The two commands of the README: `make run` builds and starts the application, `make test`
# builds it and runs every test. Both install missing Debian packages first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test unit-test display-test sanitize bench package appimage format clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/zolvane-desktop ]; then exec $(BUILD)/zolvane-desktop; \
	 else echo "The build made no $(BUILD)/zolvane-desktop (see the build output above)." >&2; exit 1; fi

test: build unit-test display-test

unit-test:
	@ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)

# Real GTK and WebKit, on a private X server and a private session bus; the end-to-end
# scenarios start their own X server and bus around the installed program, and the Wayland ones
# their own compositor (headless mutter) and bus.
display-test:
	@xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
	  ctest --test-dir $(BUILD) -L 'display|e2e|wayland' --output-on-failure --no-tests=ignore --repeat until-pass:2

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DZOLVANE_SANITIZE=ON -DZOLVANE_CORE_ONLY=ON \
	  -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)-asan -L unit --output-on-failure -j $(JOBS)

# Builds the program and the benchmarks of bench/ and runs them all (bench/run.sh); they print
# their figures. Benchmarks are never tests. Takes about ten minutes.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks zolvane-desktop
	@bench/run.sh $(BUILD)

# The Debian package, built by CPack into $(BUILD)/.
package: build
	@cd $(BUILD) && cpack -G DEB

# The AppImage, $(BUILD)/Zolvane_Desktop-<version>-x86_64.AppImage, with our own runtime
# (packaging/appimage/).
appimage: configure
	@cmake --build $(BUILD) -j $(JOBS) --target appimage

format:
	@find src tests tools $$(test -d bench && echo bench) -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-asan
