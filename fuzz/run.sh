#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for the
# given number of seconds (default 60), from the seed corpus in fuzz/corpus/ and
# the intro's own data files. New inputs go to build-fuzz/corpus/; a crash leaves
# its input in build-fuzz/crashes/ and makes the script fail.
#
# Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./setup.sh clang-14 >&2

build_dir=${ZG_FUZZ_BUILD_DIR:-build-fuzz}
# The program's modules get coverage instrumentation and the sanitizers; the
# targets add libFuzzer's main.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DZG_SANITIZE=ON -DZG_FUZZ=ON -DZG_TESTS=OFF -DZG_BENCH=OFF -DZG_HOSTS=OFF >/dev/null
cmake --build "$build_dir" --target pcx_loader_fuzzer image_list_fuzzer -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build_dir/crashes"
status=0
for target in pcx_loader image_list; do
  corpus="$build_dir/corpus/$target"
  seeds="$build_dir/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  # Both data files are seeds of both targets: each is a hostile file to the other.
  cp data/fnt.gfx data/zelto1.gfx "$seeds/"
  echo "fuzz: $target for $seconds s" >&2
  "$build_dir/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build_dir/crashes/$target-" \
    "$corpus" "$seeds" "fuzz/corpus/$target" 2>"$build_dir/$target.log" || status=$?
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE|ERROR|SUMMARY|zeltogram fuzz" \
    "$build_dir/$target.log" >&2 || true
done
exit "$status"
