#!/usr/bin/env bash
# Sets up, builds the player alone (test.sh builds the rest) and plays the intro;
# its options go to zeltogram (./run.sh --help). It runs in the folder run.sh was
# started from, so a folder holding a font and picture of one's own plays those;
# anywhere else the intro finds the tree's own data/ (see "Where the files are
# looked up" in README.md and docs/platform.md).
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
root=$PWD
ZG_TARGETS=zeltogram ./setup.sh >&2
cd "$here"
exec "$root/build/bin/zeltogram" "$@"
