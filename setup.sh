#!/usr/bin/env bash
# setup.sh [PACKAGE...]: installs what a fresh Debian machine lacks for one build
# of CMakePresets.json, and the packages named, then configures and builds it.
# setup.sh --list: names the build's packages, one a line, and does nothing else.
#   ZG_TARGETS  the targets to build (default: all of the preset's)
#   ZG_PRESET   the preset: native (everything, into build/), player (the player
#               alone), capture (the player and the capture tool's videos),
#               sanitized, release, package; by default the smallest that builds
#               ZG_TARGETS (run.sh's zeltogram: player)
#   ZG_BUILD_DIR  another build folder than the preset's
# The player's preset installs only what building and playing needs; the others add
# FFmpeg's development files, GoogleTest and Google Benchmark as they need them.
# Used by run.sh, test.sh and the other scripts; safe to run again.
set -euo pipefail
cd "$(dirname "$0")"

# Without ZG_PRESET, the smallest preset that builds the targets named.
case " ${ZG_TARGETS:-all} " in
  " zeltogram ") default_preset=player ;;
  " zeltogram-capture " | " zeltogram zeltogram-capture " | " zeltogram-capture zeltogram ") default_preset=capture ;;
  *) default_preset=native ;;
esac
preset=${ZG_PRESET:-$default_preset}
# What building and running zeltogram needs.
player_packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libx11-dev libwayland-dev wayland-protocols
                 libpng-dev zlib1g-dev libgif-dev libsixel-dev libncurses-dev console-setup-linux)
# The video module, for zeltogram-capture --video.
video_packages=(libavformat-dev libavcodec-dev libswscale-dev libavutil-dev)
# The tests' and the benchmarks' libraries.
check_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev)
case $preset in
  player) packages=("${player_packages[@]}") ;;
  capture | release | package) packages=("${player_packages[@]}" "${video_packages[@]}") ;;
  native | sanitized) packages=("${player_packages[@]}" "${video_packages[@]}" "${check_packages[@]}") ;;
  *) echo "setup: no preset '$preset' here (player, capture, native, sanitized, release, package)" >&2; exit 64 ;;
esac
# --list: the packages the preset needs, one a line, and nothing installed or built
# (scripts/download-size.sh measures them).
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
packages+=("$@")

scripts/install-packages.sh setup "${packages[@]}"

# The build folder each preset names.
case $preset in
  player | capture | native) preset_dir=build ;;
  sanitized) preset_dir=build-asan ;;
  *) preset_dir=build-$preset ;;
esac
build_dir=${ZG_BUILD_DIR:-$preset_dir}
# Configured before with the same preset, or in build/ with one that builds more
# (native holds capture, capture holds player), the tree needs no new configure (a
# second): the build runs CMake again by itself when a CMakeLists.txt changed.
rank() { case $1 in player) echo 1 ;; capture) echo 2 ;; native) echo 3 ;; *) echo 0 ;; esac; }
stamp=$build_dir/zg-preset
configured=$(cat "$stamp" 2>/dev/null || true)
if [ ! -f "$build_dir/build.ninja" ] ||
   { [ "$configured" != "$preset" ] && { [ "$(rank "$preset")" -eq 0 ] || [ "$(rank "$configured")" -lt "$(rank "$preset")" ]; }; }; then
  cmake --preset "$preset" -B "$build_dir" >/dev/null
  printf '%s' "$preset" >"$stamp"
fi
targets=()
for t in ${ZG_TARGETS:-}; do targets+=(--target "$t"); done
scripts/build.sh "$build_dir" -j "$(nproc)" "${targets[@]}"
