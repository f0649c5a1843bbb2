#!/usr/bin/env bash
# key_latency.sh [RUNS] [SIZE]: the time from a key to the text screen in the window,
# RUNS times (8 by default) at SIZE (960x720 by default), each in a fresh zeltogram
# on its own Xvfb (display ZG_BENCH_DISPLAY, 71 when unset), with each way of
# presenting. zeltogram-key-latency sends the key through XTest and reads the
# window's pixels until the text screen shows; the median is printed with the
# range, the mean interval between reads, and the median time between the start
# of the last read that did not see the text screen and the end of the one that
# did (the measurement's resolution). The goal is a median of at most 10 ms
# with each (the renderer there is OpenGL's software rasteriser); a miss fails the
# script.
# Needs build/ (with its benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")
runs=${1:-8}
size=${2:-960x720}
probe=$build_dir/bench/zeltogram-key-latency
if ! command -v Xvfb >/dev/null; then
  echo "key_latency: no Xvfb; skipped"
  exit 0
fi
if [ ! -x "$probe" ]; then
  echo "key_latency: $probe is missing (build the benchmarks)"
  exit 1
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
start_xvfb key_latency 71 1920x1440x24 "$work"
missed=0
for present in surface renderer; do
  : >"$work/times"
  for _ in $(seq "$runs"); do
    (cd data && exec env ZELTOGRAM_PRESENT=$present "$build_dir/bin/zeltogram" --size "$size" </dev/null \
      >"$work/out" 2>"$work/err") &
    zelto_pid=$!
    if ! "$probe" "$DISPLAY" >>"$work/times"; then
      echo "key_latency: $present: the run failed: $(head -n 1 "$work/err")"
      exit 1
    fi
    wait "$zelto_pid" || true
    zelto_pid=
  done
  sort -n -k 5 "$work/times" | awk '{ print $5 }' >"$work/windows"
  sort -n "$work/times" | awk -v p="$present" -v n="$runs" -v windows="$work/windows" '
    function middle(a) { return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    { ms[NR] = $1; read += $3; size = $7 }
    END {
      for (i = 1; (getline line < windows) > 0; ++i) window[i] = line
      median = middle(ms)
      goal = (median <= 10) ? " (goal <= 10 ms: met)" : " (goal <= 10 ms: MISSED)"
      printf "key to text screen, %s path, %s under Xvfb, %d runs: median %.1f ms (%.1f to %.1f), one read every %.3f ms, resolution %.3f ms%s\n",
             p, size, n, median, ms[1], ms[n], read / n, middle(window), goal
      exit median > 10
    }' || missed=1
done
exit "$missed"
