#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr in build-package/, packed by
# CPack, its dependencies found by dpkg-shlibdeps. Prints the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")"

# dpkg-dev gives dpkg-shlibdeps, and CPack asks file which installed files are programs.
# The package names no folder of this machine, so no build-tree data folder.
ZG_BUILD_DIR=build-package ZG_BUILD_TYPE=Release \
  ZG_CMAKE_ARGS="-DCMAKE_INSTALL_PREFIX=/usr -DZG_TESTS=OFF -DZG_BENCH=OFF -DZG_FUZZ=OFF -DZG_SANITIZE=OFF -DZG_HOSTS=ON -DZG_BUILD_DATA_DIR=" \
  ./setup.sh dpkg-dev file >&2

rm -f build-package/zeltogram_*.deb
cpack -G DEB --config build-package/CPackConfig.cmake -B "$PWD/build-package" >&2
deb=$(ls build-package/zeltogram_*.deb)
echo "$PWD/$deb"
