#!/usr/bin/env bash
# Builds the Debian package: CMakePresets.json's package preset, a hardened Release
# build for /usr in build-package/, packed by CPack, its dependencies found by
# dpkg-shlibdeps, then checked by lintian, which fails the build on any error or
# warning. Prints the path of the .deb. Two builds of one commit give the same
# bytes: every time in the package is the commit's (SOURCE_DATE_EPOCH).
set -euo pipefail
cd "$(dirname "$0")"

# dpkg-dev gives dpkg-shlibdeps, and CPack asks file which installed files are
# programs; appstreamcli checks the software centres' metainfo. The preset names no
# folder of this machine and hardens the programs and the module as Debian builds
# its own: checked string and memory calls, and relocations resolved and made
# read-only at start.
ZG_PRESET=package ./setup.sh dpkg-dev file lintian appstream >&2

# The commit's time, or the newest source's outside a git checkout.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH

rm -f build-package/zeltogram_*.deb
cpack -G DEB --config build-package/CPackConfig.cmake -B "$PWD/build-package" >&2
deb=$(ls build-package/zeltogram_*.deb)
# Informational tags are shown but pass.
lintian --fail-on error,warning --display-info "$deb" >&2
echo "$PWD/$deb"
