#!/usr/bin/env bash
# Sets up, builds and measures: the hot paths against their floors (the same bytes
# read and written the plainest way), then the headless intro's start-up and
# shutdown time and zeltogram --help's, frame rate and peak memory, then the frame
# under each build type, then the video writer, then the window host under an Xvfb
# of its own on display ZG_BENCH_DISPLAY (70 by default).
# Arguments go to zeltogram-bench (--benchmark_filter=REGEX, ...).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh time ffmpeg >&2
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")

# The machine's load beside each set of figures: other work only ever adds time.
load() { echo "(load $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores)"; }
load

# Twenty short repetitions of each, interleaved at random, so that a burst of other
# work on the machine does not fall on one side of a pair only; the ratios use the
# fastest repetition. About ten seconds in all.
"$build_dir/bench/zeltogram-bench" --benchmark_min_time=0.025 --benchmark_repetitions=20 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@" || status=$?
load

# The terminal host's renderers on frames 700 to 979 of the intro at 160 x 50 cells:
# bytes written and CPU time per frame. The half blocks' renderer has a goal of
# 0.5 ms; their bytes have none, since every way to fewer of them (point sampling,
# a slower floor) would show less of the intro: a slow link gets fewer frames instead.
echo
terminal_json=$(mktemp)
"$build_dir/bench/zeltogram-bench" --benchmark_filter='^terminal_[a-z0-9_]*$' --benchmark_min_time=0.1 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_out="$terminal_json" \
  --benchmark_out_format=json >/dev/null 2>&1 || status=$?
/usr/bin/python3 - "$terminal_json" <<'PY' || status=$?
import json, sys
runs = [r for r in json.load(open(sys.argv[1]))["benchmarks"] if r.get("aggregate_name") == "fastest"]
met = True
for r in runs:
    ms, kb = r["cpu_time"] / 1e6, r.get("bytes_per_frame", 0) / 1000
    line = "%-26s %6.1f KB and %.3f ms CPU per frame at 160 x 50" % (r["run_name"], kb, ms)
    if r["run_name"] == "terminal_half_blocks":
        ok = ms <= 0.5
        met = met and ok
        line += " (goal 0.5 ms: %s)" % ("met" if ok else "MISSED")
    print(line)
sys.exit(0 if met else 1)
PY
rm -f "$terminal_json"
load

# A figure against its goal: prints "met" or "MISSED", and a miss fails the script;
# so does a figure that is no number (it was not found in the output).
verdict() {
  if [[ $1 =~ ^[0-9]+(\.[0-9]+)?$ ]] && awk -v value="$1" -v goal="$2" 'BEGIN { exit !(value <= goal) }'; then
    echo met
  else
    echo MISSED
    return 1
  fi
}

# Start-up and shutdown: with --frames 0 Esc is pressed as the scroll loop is
# entered. The medians of 41 whole runs, from the spawn to the end, timed from
# outside by zeltogram-process-cost.
echo
runs=41
if cost=$(cd data && "$build_dir/bench/zeltogram-process-cost" "$runs" "$build_dir/bin/zeltogram-capture" --frames 0); then
  cpu_ms=$(sed -n 's/.*cpu_ms=\([^ ]*\).*/\1/p' <<<"$cost")
  wall_ms=$(sed -n 's/.*wall_ms=\([^ ]*\).*/\1/p' <<<"$cost")
  peak_kib=$(sed -n 's/.*peak_rss_kib=\([^ ]*\).*/\1/p' <<<"$cost")
  cpu_verdict=$(verdict "$cpu_ms" 5) || status=1
  wall_verdict=$(verdict "$wall_ms" 10) || status=1
  echo "zeltogram-capture --frames 0, median of $runs runs: $cpu_ms ms of CPU (goal <= 5: $cpu_verdict)," \
    "$wall_ms ms wall (goal <= 10: $wall_verdict), peak RSS $peak_kib KiB $(load)"
else
  echo "FAILED zeltogram-capture --frames 0"
  status=1
fi

# zeltogram --help, which loads no window module: the medians of 41 runs, and the
# shared objects the dynamic loader maps for it (LD_DEBUG=files), the program's
# own beside them.
if [ -x "$build_dir/bin/zeltogram" ]; then
  if cost=$("$build_dir/bench/zeltogram-process-cost" "$runs" "$build_dir/bin/zeltogram" --help); then
    cpu_ms=$(sed -n 's/.*cpu_ms=\([^ ]*\).*/\1/p' <<<"$cost")
    libraries=$(LD_DEBUG=files "$build_dir/bin/zeltogram" --help 2>&1 >/dev/null | grep -c 'generating link map' || true)
    cpu_verdict=$(verdict "$cpu_ms" 2) || status=1
    libraries_verdict=$(verdict "$libraries" 15) || status=1
    echo "zeltogram --help, median of $runs runs: $cpu_ms ms of CPU (goal <= 2: $cpu_verdict)," \
      "$libraries shared libraries loaded (goal <= 15: $libraries_verdict) $(load)"
  else
    echo "FAILED zeltogram --help"
    status=1
  fi
fi

# The whole intro, headless: 100000 frames, three runs; the peak resident size
# against 8 MiB.
frames=100000
rss_goal=8192
for run in 1 2 3; do
  report=$(cd data && /usr/bin/time -v "$build_dir/bin/zeltogram-capture" --frames "$frames" --stats 2>&1 >/dev/null)
  fps=$(sed -n 's/^fps=//p' <<<"$report")
  rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' <<<"$report")
  rss_verdict=$(verdict "$rss" "$rss_goal") || status=1
  echo "zeltogram-capture --frames $frames --stats, run $run: $fps frames per second," \
    "peak RSS $rss KiB (goal <= $rss_goal KiB: $rss_verdict) $(load)"
done

# The frame under every build type side by side: RelWithDebInfo, Release, the
# package's flags and Debian's, each against the plain copy (its own trees, built
# the first time).
echo
bench/build_types.sh || status=$?

# Videos: the lossless codecs' sizes, then a whole pass to .mkv and .mp4 (minutes).
echo
ZG_BUILD_DIR=$build_dir bench/video.sh

# The window host's share of a core while it plays, under a private Xvfb.
if command -v Xvfb >/dev/null; then
  echo
  ZG_BUILD_DIR=$build_dir bench/window_cpu.sh || status=$?
fi
exit "${status:-0}"
