#!/usr/bin/env bash
# cmake --build with its arguments. With ZG_FAIL_ON_WARNINGS=1 (CI sets it) the
# whole build runs and then fails when the compiler or linker printed a warning,
# naming each, so a new warning cannot land unseen; a fresh build prints every one.
set -euo pipefail
if [ "${ZG_FAIL_ON_WARNINGS:-0}" != 1 ]; then
  exec cmake --build "$@"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake --build "$@" 2>&1 | tee "$log"
if grep -q 'warning:' "$log"; then
  echo "build: warnings, which fail the build with ZG_FAIL_ON_WARNINGS=1:" >&2
  grep 'warning:' "$log" | sort -u >&2
  exit 1
fi
