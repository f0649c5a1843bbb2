#!/usr/bin/env bash
# terminal_cpu.sh [SECONDS]: what the terminal host costs in a real tmux of 160 x 50
# cells, for each character picture (24-bit and 256-colour half blocks, 16
# colours, spaces): the intro plays in a tmux server of its own, and after the
# start-up the host's user and system time is read from /proc/PID/stat over
# SECONDS (20 by default), a frame being one of the intro's 70.086 a second.
# Goal: at most 0.5 ms of CPU a frame in every picture; a miss fails the script.
# Needs build/ and tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")
seconds=${1:-20}
settle=3

if ! command -v tmux >/dev/null; then
  echo "terminal_cpu: no tmux; skipped"
  exit 0
fi
work=$(mktemp -d)
tmux=(tmux -S "$work/tmux.sock" -f /dev/null)
cleanup() {
  "${tmux[@]}" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
missed=0
for picture in truecolor 256 16 ascii; do
  locale=C.UTF-8
  [ "$picture" = ascii ] && locale=C
  rm -f "$work/pid"
  "${tmux[@]}" new-session -d -x 160 -y 50 -s "z$picture" \
    "echo \$\$ > $work/pid; exec env COLORTERM=truecolor LANG=$locale ZELTOGRAM_TERMINAL=$picture $build_dir/bin/zeltogram --host terminal"
  sleep "$settle"
  pid=$(cat "$work/pid" 2>/dev/null || true)
  if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "terminal_cpu: zeltogram did not start in tmux"
    exit 1
  fi
  own0=$(cpu_ticks "$pid")
  sleep "$seconds"
  own1=$(cpu_ticks "$pid")
  "${tmux[@]}" send-keys -t "z$picture" q
  sleep 0.5
  "${tmux[@]}" kill-session -t "z$picture" 2>/dev/null || true
  awk -v p="$picture" -v a="$own0" -v b="$own1" -v t="$ticks" -v s="$seconds" 'BEGIN {
    ms = 1000 * (b - a) / t / (s * 70.086)
    printf "terminal host in tmux, %-9s 160 x 50, %d s: %.3f ms of CPU a frame (goal <= 0.5: %s)\n",
           p, s, ms, (ms <= 0.5) ? "met" : "MISSED"
    exit !(ms <= 0.5)
  }' || missed=1
done
exit "$missed"
