# Sourced by the benchmarks that need a display of their own.
#   start_xvfb NAME DEFAULT SCREEN WORK
# starts Xvfb on display ZG_BENCH_DISPLAY (DEFAULT when unset) with one screen of
# SCREEN (WxHxDEPTH), its pipe and log in the folder WORK, waits until it serves
# and exports DISPLAY. Sets xvfb_pid, which the caller's cleanup kills. A number
# that is not one, or a server that cannot start (another one there), ends the
# script with one line naming NAME.
start_xvfb() {
  local name=$1 default=$2 screen=$3 work=$4
  local number=${ZG_BENCH_DISPLAY:-$default}
  number=${number#:}
  if ! [[ $number =~ ^[0-9]+$ ]]; then
    echo "$name: ZG_BENCH_DISPLAY must be a display number such as $default, not '$ZG_BENCH_DISPLAY'"
    exit 1
  fi
  # The server writes its display number to the pipe once it serves; a server that
  # cannot start closes the pipe without.
  mkfifo "$work/displayfd"
  Xvfb ":$number" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/displayfd" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! read -r _ <"$work/displayfd"; then
    echo "$name: Xvfb could not start on display :$number: $(tail -n 1 "$work/xvfb.log");" \
      "set ZG_BENCH_DISPLAY to a free number"
    exit 1
  fi
  export DISPLAY=":$number"
}
