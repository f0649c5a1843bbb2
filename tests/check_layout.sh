#!/usr/bin/env bash
# The rooms hold: nothing outside hosts/ (and the tests) names SDL, termios or
# emscripten, the emulated PC names no host and none of the program's modules, and
# the headless executable needs no SDL library at run time.
set -euo pipefail
source=$1 capture=$2
cd "$source"
status=0
found=$(git grep -n -E '#include .(SDL|termios|emscripten)' -- '*.cpp' '*.h' ':!hosts' ':!tests' || true)
if [ -n "$found" ]; then
  printf 'host libraries named outside hosts/:\n%s\n' "$found"
  status=1
fi
found=$(git grep -n -E '#include "(hosts|intro|gfx|pcx|keyboard|support)/' -- 'platform/*' || true)
if [ -n "$found" ]; then
  printf 'the emulated PC reaches up:\n%s\n' "$found"
  status=1
fi
needed=$(readelf -d "$capture" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if grep -q -i sdl <<<"$needed"; then
  printf '%s needs SDL: %s\n' "$capture" "$(tr '\n' ' ' <<<"$needed")"
  status=1
fi
[ "$status" -eq 0 ] && echo "layout: clean"
exit "$status"
