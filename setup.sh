#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then configures and builds into build/:
# everything, or only the targets named in ZG_TARGETS (run.sh builds zeltogram
# alone). Used by run.sh, test.sh and the other scripts; safe to run again.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
          libbenchmark-dev libsdl2-dev libpng-dev libgif-dev python3 python3-pil clang-tidy desktop-file-utils
          groff-base libsixel-dev libncurses-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          libx11-dev libxtst-dev console-setup-linux)
packages+=("$@")

scripts/install-packages.sh setup "${packages[@]}"

build_dir=${ZG_BUILD_DIR:-build}
configure=(-S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ZG_BUILD_TYPE:-RelWithDebInfo}" ${ZG_CMAKE_ARGS:-})
# Configured before with the same arguments, the tree needs no new configure (half a
# second): the build runs CMake again by itself when a CMakeLists.txt changed.
stamp=$build_dir/zg-configured-with
if [ ! -f "$build_dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${configure[*]}" ]; then
  cmake "${configure[@]}" >/dev/null
  printf '%s' "${configure[*]}" >"$stamp"
fi
targets=()
for t in ${ZG_TARGETS:-}; do targets+=(--target "$t"); done
scripts/build.sh "$build_dir" -j "$(nproc)" "${targets[@]}"
