#!/usr/bin/env bash
# Sets up, builds and measures: the hot paths against their plain references,
# then the headless intro's frame rate and peak memory.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh time >&2
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")

# Twenty short repetitions of each, interleaved at random, so that a burst of other
# work on the machine does not fall on one side of a pair only; the ratios use the
# fastest repetition. About ten seconds in all.
"$build_dir/bench/zeltogram-bench" --benchmark_min_time=0.025 --benchmark_repetitions=20 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@" || status=$?

# The whole intro, headless: 100000 frames, three runs.
echo
frames=100000
for run in 1 2 3; do
  report=$(cd data && /usr/bin/time -v "$build_dir/bin/zeltogram-capture" --frames "$frames" --stats 2>&1 >/dev/null)
  fps=$(sed -n 's/^fps=//p' <<<"$report")
  rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' <<<"$report")
  echo "zeltogram-capture --frames $frames --stats, run $run: $fps frames per second, peak RSS $rss KiB"
done
exit "${status:-0}"
