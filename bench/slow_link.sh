#!/usr/bin/env bash
# slow_link.sh [SECONDS]: the terminal host over a slow link, for each picture:
# tests/slow_link.py plays the terminal at 1 MB/s and at 250 KB/s, each answer
# 40 ms after its question, on 160 x 50 cells, for SECONDS of play (8 by default),
# then a key. Prints the frames shown a second, the time from the key to the
# closing lines, the bytes read a frame and a second, and the bytes waiting in the
# pseudo-terminal early and late in the play, against the goals: at 1 MB/s at
# least 20 frames a second in 24-bit half blocks and every key within 200 ms; at
# 250 KB/s no backlog growing and every key within 300 ms. A missed goal fails
# the script. Needs build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")
seconds=${1:-8}

missed=0
for rate in 1000000 250000; do
  for picture in truecolor 256 16 ascii sixel kitty; do
    line=$(/usr/bin/python3 tests/slow_link.py "$build_dir/bin/zeltogram" "$picture" "$rate" 40 "$seconds")
    /usr/bin/python3 - "$line" <<'PY' || missed=1
import json, sys
r = json.loads(sys.argv[1])
fast = r["rate"] >= 1e6
goals = []
key_goal = 200 if fast else 300
key = r["key_ms"]
goals.append(("key %s ms" % key, key is not None and key <= key_goal, "<= %d" % key_goal))
if fast and r["picture"] == "truecolor":
    goals.append(("%.1f frames/s" % r["frames_per_second"], r["frames_per_second"] >= 20, ">= 20"))
if not fast:
    grew = r["queued_last"] > max(r["queued_first"], 4096) + r["frame_bytes"]
    goals.append(("queued %d then %d bytes" % (r["queued_first"], r["queued_last"]), not grew, "no growth"))
ok = all(g[1] for g in goals) and r["exit"] == 0
print("%-9s at %4d KB/s, 40 ms: %5.1f frames/s, %6d bytes a frame, %7d bytes read a second; %s%s" % (
    r["picture"], r["rate"] / 1000, r["frames_per_second"], r["frame_bytes"], r["bytes_per_second"],
    "; ".join("%s (goal %s: %s)" % (text, goal, "met" if met else "MISSED") for text, met, goal in goals),
    "" if r["exit"] == 0 else "; exit %s" % r["exit"]))
sys.exit(0 if ok else 1)
PY
  done
done
exit "$missed"
