#!/usr/bin/env bash
# Sets up, builds and runs every test (CMakePresets.json's native preset, in build/);
# then builds the same tests with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer (the sanitized preset, in build-asan/) and runs them
# again, where any report fails the test that made it; then the page's tests.
# Every test keeps to its own displays and terminals: none sees the caller's
# display, compositor, terminal type or XDG folders, so this runs from a desktop
# terminal and opens nothing on its screen.
set -euo pipefail
cd "$(dirname "$0")"
# Beyond the build's packages, what the tests drive and the tools that look at them,
# a group a line.
test_packages=(
  tmux xterm kitty ncurses-term konsole mlterm stterm alacritty xfce4-terminal rxvt-unicode zutty qterminal dbus-daemon fonts-dejavu-core libgl1-mesa-dri  # real terminals
  xvfb xauth x11-utils xdotool openbox   # a virtual X server, its tools and a window manager
  xserver-xorg-core xserver-xorg-video-dummy   # Xorg headless, for a mode with a dot clock
  cage xwayland grim sway wtype          # Wayland compositors of the tests' own, their screenshots and keys
  imagemagick ffmpeg                     # screenshots compared, videos probed
  clang-tidy                             # the naming test
  python3 python3-pil                    # the Python checks, and the pictures the loader tests read
  desktop-file-utils groff-base          # the installed desktop entry and manual pages checked
  appstream zsh fish                     # the software centres' entry and the shell completions checked
)
./setup.sh "${test_packages[@]}" >&2

# The tests' own environment (CTest gives each test a home of the build tree's too).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/cache" "$work/state"
hermetic() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u XDG_SESSION_TYPE \
    -u XDG_PICTURES_DIR -u COLORTERM -u TMUX -u TMUX_PANE -u SDL_VIDEODRIVER -u ZELTOGRAM_TERMINAL \
    TERM=xterm-256color XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" "$@"
}

hermetic ctest --test-dir "${ZG_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"

asan_dir=${ZG_ASAN_BUILD_DIR:-build-asan}
ZG_PRESET=sanitized ZG_BUILD_DIR=$asan_dir ./setup.sh >&2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks kept by the system's libraries (tests/lsan.supp, by library name only).
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
hermetic ctest --test-dir "$asan_dir" --output-on-failure -j "$(nproc)"
# The page (web.sh) in headless Chromium; skips only where emscripten cannot be installed.
hermetic tests/web/run.sh
