#!/usr/bin/env bash
# download-size.sh PACKAGE...: what apt would download to install the packages on a
# fresh Debian machine of this release (only its required and essential packages,
# with what they depend on, installed; recommends left out, as the scripts install),
# in packages and bytes. Nothing is installed or downloaded. E.g. the player's
# set-up: scripts/download-size.sh $(ZG_PRESET=player ./setup.sh --list)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/archives/partial"
# The fresh machine's dpkg status: the required and essential packages installed
# here and everything they depend on.
python3 - "$work/status" <<'PY'
import re, sys
paras = [p for p in open('/var/lib/dpkg/status').read().split('\n\n') if 'Status: install ok installed' in p]
db = {re.search(r'^Package: (\S+)', p, re.M).group(1): p for p in paras}
provides = {}
for name, p in db.items():
    m = re.search(r'^Provides: (.*)$', p, re.M)
    for item in (m.group(1).split(',') if m else []):
        provides.setdefault(item.strip().split(' ')[0], name)
def depends(p):
    for field in ('Depends', 'Pre-Depends'):
        m = re.search(r'^%s: (.*)$' % field, p, re.M)
        for alternatives in (m.group(1).split(',') if m else []):
            for a in alternatives.split('|'):
                name = a.strip().split(' ')[0].split(':')[0]
                if name in db or name in provides:
                    yield db.get(name) and name or provides[name]
                    break
todo = [n for n, p in db.items() if re.search(r'^(Priority: required|Essential: yes)$', p, re.M)]
kept = set()
while todo:
    name = todo.pop()
    if name not in kept:
        kept.add(name)
        todo += list(depends(db[name]))
open(sys.argv[1], 'w').write('\n\n'.join(db[n] for n in sorted(kept)) + '\n')
PY
apt-get install --no-install-recommends --print-uris -qq -o Dir::State::status="$work/status" \
  -o Dir::Cache::Archives="$work/archives" -o Debug::NoLocking=1 "$@" >"$work/uris"
awk '{ bytes += $3 } END { printf "%d packages, %d bytes\n", NR, bytes }' "$work/uris"
