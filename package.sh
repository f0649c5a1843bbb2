#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr in build-package/, packed by
# CPack, its dependencies found by dpkg-shlibdeps, then checked by lintian, which
# fails the build on any error or warning. Prints the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")"

# dpkg-dev gives dpkg-shlibdeps, and CPack asks file which installed files are programs.
# The package names no folder of this machine, so no build-tree data folder. The
# executables are hardened as Debian builds its own: checked string and memory
# calls, and relocations resolved and made read-only at start.
ZG_BUILD_DIR=build-package ZG_BUILD_TYPE=Release \
  ZG_CMAKE_ARGS="-DCMAKE_INSTALL_PREFIX=/usr -DZG_TESTS=OFF -DZG_BENCH=OFF -DZG_FUZZ=OFF -DZG_SANITIZE=OFF -DZG_HOSTS=ON -DZG_BUILD_DATA_DIR= -DZG_DEBIAN_DOCS=ON -DCMAKE_C_FLAGS=-D_FORTIFY_SOURCE=2 -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" \
  ./setup.sh dpkg-dev file lintian >&2

rm -f build-package/zeltogram_*.deb
cpack -G DEB --config build-package/CPackConfig.cmake -B "$PWD/build-package" >&2
deb=$(ls build-package/zeltogram_*.deb)
# Informational tags are shown but pass.
lintian --fail-on error,warning --display-info "$deb" >&2
echo "$PWD/$deb"
