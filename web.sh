#!/usr/bin/env bash
# Builds the page, the intro for a web browser, into build-web/page/: index.html,
# index.js and index.wasm (the data files are inside the wasm), and what installs
# it and lets it play offline (manifest.webmanifest, service-worker.js and two
# icons), and nothing else, so the folder can be served or copied to a web server
# as it is, e.g.
# python3 -m http.server -d build-web/page; and beside it build-web/zeltogram.html,
# the same page as one file that plays opened from the disk. The CMake build tree
# is build-web/ around them. Installs Debian's
# emscripten when it is missing, as setup.sh does the native packages; safe to run
# again. Exits 3, having built nothing, when emscripten is missing and cannot be
# installed here (not root).
set -euo pipefail
cd "$(dirname "$0")"

# Any emscripten on the PATH will do; Debian's (3.1.6) is what this is built with.
missing=()
command -v emcc >/dev/null || missing+=(emscripten)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
# The text screen's font, built into the page as into the window.
[ -e /usr/share/consolefonts/Lat15-VGA16.psf.gz ] || missing+=(console-setup-linux)
if [ ${#missing[@]} -gt 0 ]; then
  scripts/install-packages.sh web "${missing[@]}" || { command -v emcc >/dev/null || exit 3; exit 1; }
fi

# emscripten's JavaScript optimizer needs acorn, which Debian keeps with its other
# node modules rather than beside emscripten.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

build_dir=$PWD/build-web
page_dir=$build_dir/page
# zlib and libpng for the page's shots, from Debian's source packages of the
# versions the native build links; fetched once.
sources=$build_dir/sources
scripts/debian-sources.sh "$sources" zlib=zlib libpng1.6=libpng
# CMakePresets.json's page preset; emcmake adds emscripten's toolchain.
emcmake cmake --preset page -DZG_WEB_SOURCES="$sources" ${ZG_WEB_CMAKE_ARGS:-} >/dev/null
scripts/build.sh "$build_dir" -j "$(nproc)"

total=$(cat "$page_dir"/index.html "$page_dir"/index.js "$page_dir"/index.wasm | wc -c)
echo "web: $page_dir: index.html $(wc -c <"$page_dir"/index.html), index.js $(wc -c <"$page_dir"/index.js)," \
     "index.wasm $(wc -c <"$page_dir"/index.wasm) bytes; $total in all" >&2
extra=$(cat "$page_dir"/manifest.webmanifest "$page_dir"/service-worker.js "$page_dir"/icon-*.png | wc -c)
echo "web: beside it manifest.webmanifest, service-worker.js and the icons: $extra bytes" >&2
echo "web: $build_dir/zeltogram.html, the page as one file: $(wc -c <"$build_dir"/zeltogram.html) bytes" >&2
