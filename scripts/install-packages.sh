#!/usr/bin/env bash
# install-packages.sh WHO PACKAGE...: installs the Debian packages of the list that
# are not installed yet, with apt-get when run as root; otherwise names them and
# fails. WHO starts its messages. Used by every set-up script of the project.
set -euo pipefail
who=$1
shift
# One dpkg-query for the whole list: a call per package costs half a second.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '$4 == "installed" { print $1 }' || true)
missing=()
for p in "$@"; do
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "$who: these Debian packages are missing: ${missing[*]}" >&2
  echo "$who: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "$who: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
