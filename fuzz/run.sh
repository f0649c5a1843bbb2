#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each target in
# turn for SECONDS (default 60) with WORKERS fuzzing processes (default 1), from the
# seed corpus in fuzz/corpus/ and, for the two loaders, the intro's own data files:
# the picture loader, the font loader, the terminal's answers to the start-up
# questions and the terminal's key reports. Each target's dictionary, its
# hand-written entries and the constants its parsers compare with, is written to
# build-fuzz/dicts/. New inputs go to build-fuzz/corpus/, each worker's log to
# build-fuzz/logs/; a crash leaves its input in build-fuzz/crashes/ and makes the
# script fail. At the end each target's executions, executions per second of each
# worker and coverage are printed.
#
# Usage: fuzz/run.sh [SECONDS [WORKERS]]
#        fuzz/run.sh --long [WORKERS]     (20 minutes a target, 3 workers by default)
# ZG_FUZZ_TARGETS="terminal_keys ..." runs only the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --long ]; then
  seconds=1200
  workers=${2:-3}
else
  seconds=${1:-60}
  workers=${2:-1}
fi
./setup.sh clang-14 python3 >&2

root=$(pwd)
build_dir=${ZG_FUZZ_BUILD_DIR:-build-fuzz}
# CMakePresets.json's fuzz preset: the program's modules get coverage
# instrumentation and the sanitizers; the targets add libFuzzer's main.
cmake --preset fuzz -B "$build_dir" >/dev/null
read -r -a targets <<< "${ZG_FUZZ_TARGETS:-pcx_loader image_list terminal_answers terminal_keys}"
cmake --build "$build_dir" $(printf -- "--target %s_fuzzer " "${targets[@]}") -j "$(nproc)"
build_dir=$(cd "$build_dir" && pwd)

# Each loader's inputs may span its largest case: a picture of three read blocks
# and its trailer; a font of two records of the largest size, which runs the
# target's heap out. Answers are a few hundred bytes (the host keeps 4 KB; longer
# inputs take the same paths, each read parsed again); key reads a few bytes each,
# a sequence's parameters at most 16: 512 bytes are eight reads of the longest,
# and a mutation of a shorter input falls more often on a number.
declare -A max_len=([pcx_loader]=100000 [image_list]=140000 [terminal_answers]=1024 [terminal_keys]=512)
declare -A short_len=([pcx_loader]=2048)
# Each target's dictionary: the hand-written entries, then the constants its parsers
# compare their input with, read from the fuzz build's own compilation of them
# (fuzz/compared_values.py): bytes for the loaders, decimal text for the terminal.
declare -A hand_dict=([pcx_loader]=fuzz/pcx_loader.dict [terminal_answers]=fuzz/terminal.dict
                   [terminal_keys]=fuzz/terminal.dict)
declare -A parsers=([pcx_loader]="bytes pcx/pcx_loader.cpp" [image_list]="bytes gfx/image_list.cpp"
                 [terminal_answers]="text hosts/terminal/terminal_capabilities.cpp hosts/terminal/terminal_session.cpp"
                 [terminal_keys]="text hosts/terminal/terminal_keys.cpp")
mkdir -p "$build_dir/dicts"
for target in "${targets[@]}"; do
  read -r -a mode_and_sources <<< "${parsers[$target]}"
  python3 fuzz/compared_values.py "$build_dir/compile_commands.json" "$build_dir/dicts/$target.dict" \
    ${hand_dict[$target]:+--hand "${hand_dict[$target]}"} "${mode_and_sources[@]}"
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build_dir/crashes"
status=0
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  seeds="$build_dir/seeds/$target"
  logs="$build_dir/logs/$target"
  mkdir -p "$corpus" "$seeds" "$logs"
  rm -f "$logs"/*fuzz-*.log
  # Both data files are seeds of both loaders: each is a hostile file to the other.
  case $target in pcx_loader | image_list) cp data/fnt.gfx data/zelto1.gfx "$seeds/" ;; esac
  # Value profiles: an input that brings a compared value nearer to what it is
  # compared with, bit by bit, is kept, so that a parser's test of two bytes or of
  # a decimal number is reached step by step instead of by one lucky guess.
  options=(-timeout=10 -rss_limit_mb=2048
           -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$build_dir/crashes/$target-")
  options+=(-dict="$build_dir/dicts/$target.dict")
  # With a custom mutator libFuzzer leaves its length limit at max_len from the
  # start unless told otherwise: the terminal targets' inputs then soon grow to
  # it, and each costs twice as much and more (an answer is parsed again after each
  # read). They keep libFuzzer's usual limit, raised step by step; the picture
  # loader has its phases instead.
  case $target in terminal_answers | terminal_keys) options+=(-len_control=100) ;; esac
  echo "fuzz: $target for $seconds s with $workers worker(s)" >&2
  # The picture loader spends two thirds of its time on pictures of up to 2 KB:
  # at the full length a mutation seldom falls on the header or the first bytes
  # of pixel data, and an execution costs several times more. The last third
  # starts from the corpus the short inputs left, at the full length, across
  # read blocks.
  phases=("$seconds:${max_len[$target]}")
  if [ -n "${short_len[$target]:-}" ]; then
    short=$((seconds * 2 / 3))
    phases=("$short:${short_len[$target]}" "$((seconds - short)):${max_len[$target]}")
  fi
  phase=0
  : >"$build_dir/$target.log"
  for time_and_length in "${phases[@]}"; do
    phase=$((phase + 1))
    phase_status=0
    # libFuzzer writes the log of job N to fuzz-N.log in the working directory.
    (cd "$logs" && "$build_dir/fuzz/${target}_fuzzer" "${options[@]}" -max_total_time="${time_and_length%%:*}" \
       -max_len="${time_and_length##*:}" -jobs="$workers" -workers="$workers" \
       "$corpus" "$seeds" "$root/fuzz/corpus/$target" >>"$build_dir/$target.log" 2>&1) || phase_status=$?
    for log in "$logs"/fuzz-*.log; do
      if [ -e "$log" ]; then mv "$log" "$logs/phase$phase-${log##*/}"; fi
    done
    if [ "$phase_status" != 0 ]; then
      status=$phase_status
      break
    fi
  done
  grep -h -E "ERROR|SUMMARY|zeltogram fuzz" "$logs"/*fuzz-*.log >&2 || true
  awk -v target="$target" '
    BEGIN { cov = 0; ft = 0 }
    /DONE/ {
      for (i = 1; i < NF; ++i) {
        if ($i == "cov:" && $(i + 1) > cov) cov = $(i + 1)
        if ($i == "ft:" && $(i + 1) > ft) ft = $(i + 1)
      }
    }
    /^stat::number_of_executed_units:/ { execs += $2 }
    /^stat::average_exec_per_sec:/ { rates = rates " " $2 }
    END { printf "fuzz: %s: %d executions, exec/s per worker:%s, cov: %d ft: %d\n", target, execs, rates, cov, ft }
  ' "$logs"/*fuzz-*.log >&2
done
exit "$status"
