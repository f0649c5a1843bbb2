#!/usr/bin/env bash
# The naming rules of .clang-tidy, over every module source: names that break them fail the test.
set -euo pipefail
tidy=$1 build=$2 source=$3
cd "$source"
files=$(ls intro/*.cpp gfx/*.cpp pcx/*.cpp keyboard/*.cpp support/*.cpp platform/*.cpp hosts/headless/*.cpp \
        hosts/window/*.cpp hosts/terminal/*.cpp 2>/dev/null)
out=$(printf '%s\n' $files | xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet 2>/dev/null | grep -E 'warning:|error:' | sort -u || true)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
echo "naming: clean"
