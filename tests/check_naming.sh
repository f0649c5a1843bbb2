#!/usr/bin/env bash
# The naming rules of .clang-tidy over every source of the tree: the program's
# modules, the platform, the hosts, the tools, the tests, the benchmarks and the
# fuzz targets, with the page's sources checked against emscripten's own headers.
# A source this build does not compile (the benchmarks of a build without them) is
# named and left to a build that does.
# Any finding, or a file clang-tidy cannot read, fails.
#   check_naming.sh TIDY BUILD SOURCE         the native sources (BUILD's compile database)
#   check_naming.sh TIDY BUILD SOURCE --page  the page's sources, once emscripten is there
set -euo pipefail
tidy=$1 build=$2 source=$3 what=${4:-native}
cd "$source"
sysroot=/usr/share/emscripten/cache/sysroot

report=$(mktemp)
trap 'rm -f "$report"' EXIT
# clang-tidy over each file named on standard input, its output to the report; the
# arguments go after the file name (-p BUILD, or -- and the compiler's flags).
run() {
  local status=0
  xargs -r -P "$(nproc)" -I '{}' "$tidy" --quiet '{}' "$@" >>"$report" 2>/dev/null || status=$?
  return "$status"
}

status=0
if [ "$what" = --page ]; then
  if [ ! -d "$sysroot/include" ]; then
    echo "naming: emscripten's headers are not installed; the page's sources were not checked" >&2
    exit 1
  fi
  git ls-files "hosts/web/*.cpp" hosts/bin/zeltogram_web.cpp | run -- --target=wasm32-unknown-emscripten -std=c++20 -I. -fexceptions \
    --sysroot="$sysroot" -nostdinc++ -isystem "$sysroot/include/c++/v1" -isystem "$sysroot/include" \
    -D__EMSCRIPTEN__ || status=$?
else
  # What the build compiles, from its compile database. A build without the
  # benchmarks, the tests or the hosts leaves their sources to a build that has
  # them, whose libraries' headers it may lack. The fuzz targets are built only
  # with clang, so they are read with the plain flags.
  compiled=$(sed -n 's|^ *"file": *"'"$PWD"'/\(.*\)",*$|\1|p' "$build/compile_commands.json" | sort -u)
  sources=$(git ls-files '*.cpp' | grep -v -E '^(hosts/web|fuzz)/' | sort -u)
  left=$(comm -23 <(printf '%s\n' "$sources") <(printf '%s\n' "$compiled") | grep . || true)
  [ -n "$left" ] && echo "naming: not compiled by this build, so not read: $(echo $left)" >&2
  comm -12 <(printf '%s\n' "$sources") <(printf '%s\n' "$compiled") | run -p "$build" || status=$?
  git ls-files 'fuzz/*.cpp' | run -- -std=c++20 -I. || status=$?
fi
findings=$(grep -E 'warning:|error:' "$report" | sort -u || true)
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  [ -n "$findings" ] && printf '%s\n' "$findings"
  echo "naming: clang-tidy found the above (exit status $status)" >&2
  exit 1
fi
echo "naming: clean"
