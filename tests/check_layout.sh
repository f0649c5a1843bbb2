#!/usr/bin/env bash
# The rooms hold: every include follows the graph of MODULES.md (a folder includes
# only the folders listed beside it), nothing outside hosts/ (and the tests) names
# SDL, termios or emscripten, libpng is called in one file, the test seams are
# included by tests alone (and their own folder's sources), and the headless
# executable needs no SDL library at run time, nor any of FFmpeg's (they are the
# video module's, loaded only for a video); zeltogram (the third argument, where
# it is built) needs neither SDL nor X (they are the window module's, loaded only
# to try a window).
set -euo pipefail
source=$1 capture=$2 zeltogram=${3:-}
cd "$source"
status=0
found=$(git grep -n -E '#include .(SDL|termios|emscripten)' -- '*.cpp' '*.h' ':!hosts' ':!tests' || true)
if [ -n "$found" ]; then
  printf 'host libraries named outside hosts/:\n%s\n' "$found"
  status=1
fi
# A file's folder as the graph names it: hosts/X for anything under hosts/X/, else
# the top folder.
found=$(git grep -n -E '^#include "[^"]+/' -- '*.cpp' '*.h' ':!tests' ':!bench' ':!fuzz' |
  awk -F: '
    function room(path,   parts) {
      split(path, parts, "/")
      return parts[1] == "hosts" ? parts[1] "/" parts[2] : parts[1]
    }
    FNR == NR {
      if (match($0, /^    [a-z\/]+ +->/)) {
        split($0, words, " ")
        may[words[1]] = " "
        for (i = 3; i in words; ++i) may[words[1]] = may[words[1]] words[i] " "
      }
      next
    }
    {
      from = room($1)
      included = $0
      sub(/^[^"]*"/, "", included)
      sub(/".*/, "", included)
      to = room(included)
      if (!(from in may)) {
        print $1 ":" $2 ": " from "/ is not in the graph"
      } else if (to != from && index(may[from], " " to " ") == 0) {
        print $1 ":" $2 ": " from " -> " to " (" included ") is not in the graph"
      }
    }' MODULES.md - || true)
if [ -n "$found" ]; then
  printf 'includes that break the graph of MODULES.md:\n%s\n' "$found"
  status=1
fi
# A test seam is for tests and fuzz targets: beside them only the sources of its
# own folder, which define its functions, include it.
found=$(git grep -n -E '^#include "[^"]+/test_seam\.h"' -- '*.cpp' '*.h' ':!tests' ':!fuzz' |
  awk -F: '{
    seam = $0
    sub(/^[^"]*"/, "", seam)
    sub(/\/test_seam\.h".*/, "", seam)
    folder = $1
    sub(/\/[^\/]*$/, "", folder)
    if (folder != seam || $1 ~ /\.h$/) print $1 ":" $2
  }' || true)
if [ -n "$found" ]; then
  printf 'a test seam included outside the tests and its own folder:\n%s\n' "$found"
  status=1
fi
found=$(git grep -n -E '#include <png\.h>' -- '*.cpp' '*.h' ':!hosts/shared/png_writer.cpp' || true)
if [ -n "$found" ]; then
  printf 'libpng called beside hosts/shared/png_writer.cpp:\n%s\n' "$found"
  status=1
fi
needed=$(readelf -d "$capture" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if grep -q -i sdl <<<"$needed"; then
  printf '%s needs SDL: %s\n' "$capture" "$(tr '\n' ' ' <<<"$needed")"
  status=1
fi
if grep -q -E '^lib(avcodec|avformat|avutil|avfilter|avdevice|swscale|swresample|postproc)\.' <<<"$needed"; then
  printf '%s needs FFmpeg, which only the video module may: %s\n' "$capture" "$(tr '\n' ' ' <<<"$needed")"
  status=1
fi
if [ -n "$zeltogram" ]; then
  needed=$(readelf -d "$zeltogram" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if grep -q -i -E '^lib(sdl|x11|xext|xcb|wayland)' <<<"$needed"; then
    printf '%s needs SDL or X, which only the window module may: %s\n' "$zeltogram" "$(tr '\n' ' ' <<<"$needed")"
    status=1
  fi
fi
[ "$status" -eq 0 ] && echo "layout: clean"
exit "$status"
