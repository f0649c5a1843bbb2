#!/usr/bin/env bash
# Sets up, builds and plays the intro.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh >&2
cd data
exec ../build/intro/zeltogram "$@"
