#!/usr/bin/env bash
# window_cpu.sh [SECONDS]: what the window host costs while the intro plays in a
# 960 x 720 window under Xvfb, for each way it presents (the window surface, and
# SDL's renderer: what a GPU or a software rasteriser draws) in each look. Starts its own Xvfb
# on display ZG_BENCH_DISPLAY (70 when unset: choose another number where that one
# is taken), lets the window settle, then reads the process's user and
# system time from /proc/PID/stat over SECONDS (20 by default), its threads and
# its resident memory; Xvfb's own time is printed beside it. The surface, which
# is what Xvfb gets, has a goal of 5 % of one core; a miss fails the script.
# Needs build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")
seconds=${1:-20}
settle=3

if ! command -v Xvfb >/dev/null; then
  echo "window_cpu: no Xvfb; skipped"
  exit 0
fi

work=$(mktemp -d)
xvfb_pid=
zelto_pid=
cleanup() {
  [ -n "$zelto_pid" ] && kill "$zelto_pid" 2>/dev/null && wait "$zelto_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source bench/own_xvfb.sh
start_xvfb window_cpu 70 1280x1024x24 "$work"

ticks=$(getconf CLK_TCK)
# Fields 14 and 15 of /proc/PID/stat, counted after the command's closing bracket.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
status_field() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }

# Each way of presenting in each look: the CRT look dims its rows through darker
# copies of the colours, which must cost the surface no more than the sharp look.
for run in "surface sharp" "surface crt" "renderer sharp" "renderer crt"; do
  read -r present look <<<"$run"
  (cd data && exec env ZELTOGRAM_PRESENT=$present "$build_dir/bin/zeltogram" --look "$look" </dev/null >"$work/out" \
    2>"$work/err") &
  zelto_pid=$!
  sleep "$settle"
  if ! kill -0 "$zelto_pid" 2>/dev/null; then
    echo "window_cpu: zeltogram ended before the measurement: $(head -n 1 "$work/err")"
    exit 1
  fi
  geometry=$(xwininfo -name zeltogram 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  own0=$(cpu_ticks "$zelto_pid")
  xvfb0=$(cpu_ticks "$xvfb_pid")
  sleep "$seconds"
  own1=$(cpu_ticks "$zelto_pid")
  xvfb1=$(cpu_ticks "$xvfb_pid")
  threads=$(status_field "$zelto_pid" Threads)
  rss=$(status_field "$zelto_pid" VmRSS)
  kill -TERM "$zelto_pid"
  status=0
  wait "$zelto_pid" || status=$?
  zelto_pid=
  share=$(awk -v a="$own0" -v b="$own1" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * (b - a) / t / s }')
  verdict=
  if [ "$present" = surface ]; then
    if awk -v share="$share" 'BEGIN { exit !(share <= 5) }'; then
      verdict=" (goal <= 5 %: met)"
    else
      verdict=" (goal <= 5 %: MISSED)"
      missed=1
    fi
  fi
  awk -v p="$present" -v l="$look" -v g="$geometry" -v share="$share" -v v="$verdict" -v x="$xvfb0" -v y="$xvfb1" -v t="$ticks" \
      -v s="$seconds" -v th="$threads" -v r="$rss" -v e="$status" 'BEGIN {
    printf "zeltogram window, %s path, %s look, %s under Xvfb, %d s: %s %% of a core%s (Xvfb %.1f %%), %d threads, RSS %d KiB, exit %d\n",
           p, l, g, s, share, v, 100 * (y - x) / t / s, th, r, e }'
done
exit "${missed:-0}"
