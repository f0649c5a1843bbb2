#!/usr/bin/env bash
# sixel_xterm.sh [SECONDS]: the sixel picture in a real `xterm -ti vt340` of 80 x 24
# cells under an Xvfb of its own on display ZG_BENCH_DISPLAY (71 when unset:
# choose another number where that one is taken). After the start-up it counts,
# over SECONDS (10 by default), the frames the host wrote (each ends with its
# status request, and at most four go unanswered, so they are the frames xterm took)
# and reads the host's user and system time from /proc/PID/stat; xterm's own time
# beside it. Goals: at least 60 frames a second, at most 2 ms of CPU a frame; a
# miss fails the script. Needs build/, xterm and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")
seconds=${1:-10}
settle=4

if ! command -v Xvfb >/dev/null || ! command -v xterm >/dev/null; then
  echo "sixel_xterm: no Xvfb or xterm; skipped"
  exit 0
fi
work=$(mktemp -d)
xvfb_pid=
xterm_pid=
cleanup() {
  if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; wait "$xterm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source bench/own_xvfb.sh
start_xvfb sixel_xterm 71 1280x1024x24 "$work"

ticks=$(getconf CLK_TCK)
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
frames() { grep -o $'\e\\[5n' "$work/typescript" | wc -l; }

# script(1) keeps what the host writes; the host's process id comes first.
xterm -ti vt340 -b 0 -geometry 80x24+0+0 -e sh -c \
  "script -q -f -c 'sh -c \"echo \\\$\\\$ > $work/pid; exec env -u DISPLAY $build_dir/bin/zeltogram --host terminal\"' $work/typescript" \
  2>/dev/null &
xterm_pid=$!
sleep "$settle"
pid=$(cat "$work/pid" 2>/dev/null || true)
if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
  echo "sixel_xterm: zeltogram did not start in xterm"
  exit 1
fi
if ! grep -q $'\eP0;1;0q' "$work/typescript"; then
  echo "sixel_xterm: no sixel picture (the host chose another)"
  exit 1
fi
own0=$(cpu_ticks "$pid")
xterm0=$(cpu_ticks "$xterm_pid")
frames0=$(frames)
sleep "$seconds"
own1=$(cpu_ticks "$pid")
xterm1=$(cpu_ticks "$xterm_pid")
frames1=$(frames)
bytes=$(stat -c %s "$work/typescript")
awk -v a="$own0" -v b="$own1" -v x="$xterm0" -v y="$xterm1" -v f="$frames0" -v g="$frames1" -v t="$ticks" \
    -v s="$seconds" -v bytes="$bytes" 'BEGIN {
  n = g - f
  rate = n / s
  ms = (n > 0) ? 1000 * (b - a) / t / n : 0
  printf "sixel in xterm -ti vt340, 80 x 24, %d s: %.1f frames/s (goal >= 60: %s), %.2f ms of CPU a frame (goal <= 2: %s); xterm %.0f %% of a core\n",
         s, rate, (rate >= 60) ? "met" : "MISSED", ms, (ms <= 2) ? "met" : "MISSED", 100 * (y - x) / t / s
  exit !(rate >= 60 && ms <= 2)
}'
