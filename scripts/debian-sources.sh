#!/usr/bin/env bash
# debian-sources.sh DEST PACKAGE=FOLDER...: the upstream sources of Debian source
# packages, unpacked into DEST/FOLDER, for the page's build (the browser has no
# system libraries to link). Fetched with apt-get from the Debian archive this
# machine installs from, read as source entries in a list of its own under DEST:
# the machine's apt configuration is left as it is. Safe to run again: a folder
# already there is kept.
set -euo pipefail
dest=$1
shift
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
wanted=()
for pair in "$@"; do
  [ -d "$dest/${pair#*=}" ] || wanted+=("$pair")
done
[ ${#wanted[@]} -eq 0 ] && exit 0

apt_dir=$dest/apt
rm -rf "$apt_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/download"
# Every "deb" entry of the machine as a "deb-src" one, the security archive apart
# when asked (its pool does not always hold the sources of what it lists).
source_entries() {
  local skip_security=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v skip="$skip_security" 'BEGIN { RS = ""; ORS = "\n\n" }
      skip && /debian-security/ { next }
      /(^|\n)Types:[^\n]*deb([ \n]|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done >"$apt_dir/parts/machine.sources"
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
    done | { if [ "$skip_security" = 1 ]; then grep -v debian-security; else cat; fi; } || true
  } >"$apt_dir/machine.list"
}
apt_options=(-q -o "Dir::Etc::SourceList=$apt_dir/machine.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
packages=()
for pair in "${wanted[@]}"; do packages+=("${pair%%=*}"); done
fetch() {
  source_entries "$1"
  apt-get "${apt_options[@]}" update >/dev/null &&
    (cd "$apt_dir/download" && apt-get "${apt_options[@]}" source --download-only "${packages[@]}" >/dev/null)
}
if ! fetch 0 2>/dev/null; then
  rm -f "$apt_dir"/download/*
  fetch 1
fi

for pair in "${wanted[@]}"; do
  package=${pair%%=*} folder=${pair#*=}
  tarball=$(ls "$apt_dir/download/${package}_"*.orig.tar.* | head -n 1)
  unpacked=$apt_dir/unpacked/$package
  mkdir -p "$unpacked"
  tar -xf "$tarball" -C "$unpacked"
  # One folder at the top of the tarball, whatever its name.
  mv "$unpacked"/* "$dest/$folder"
done
rm -rf "$apt_dir"
