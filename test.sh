#!/usr/bin/env bash
# Sets up, builds and runs every test; then builds the same tests with
# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer into
# build-asan/ and runs them again, where any report fails the test that made it.
set -euo pipefail
cd "$(dirname "$0")"
# Beyond the build's packages, what the tests drive: real terminals and a
# virtual X server to run them and the window in, a window manager for the window,
# and the tools that look at them (ffprobe among them, for the videos).
test_packages=(tmux xterm kitty ncurses-term xvfb xauth x11-utils xdotool imagemagick ffmpeg openbox)
./setup.sh "${test_packages[@]}" >&2
ctest --test-dir "${ZG_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"

asan_dir=${ZG_ASAN_BUILD_DIR:-build-asan}
ZG_BUILD_DIR=$asan_dir ZG_CMAKE_ARGS="-DZG_SANITIZE=ON -DZG_BENCH=OFF" ./setup.sh >&2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks kept by the system's libraries (tests/lsan.supp, by library name only).
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$asan_dir" --output-on-failure -j "$(nproc)"
# The page (web.sh) in headless Chromium; skips only where emscripten cannot be installed.
tests/web/run.sh
