#!/usr/bin/env bash
# The video writer measured: the size a frame of each lossless codec on the
# intro's own frames (re-encoded by Debian's ffmpeg from the capture tool's exact
# file) and of the tool's own three kinds, then a whole pass of the message,
# 28,886 frames or 6 min 52 s at the VGA's rate, written to .mkv and to .mp4 at
# 1600x1200, with the time each took; last, each .mp4 size against the ffmpeg
# command line with the same settings.
# Run by bench.sh, or alone after setup.sh; a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${ZG_BUILD_DIR:-build}")
capture=$build_dir/bin/zeltogram-capture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frames=700
"$capture" --dir data --frames "$frames" --video "$work/frames.mkv" 2>/dev/null >/dev/null
echo "Lossless codecs on frames 1 to $frames, bytes a frame:"
while IFS='|' read -r label options; do
  # shellcheck disable=SC2086
  ffmpeg -nostdin -v error -y -i "$work/frames.mkv" $options "$work/codec.mkv"
  printf '  %-34s %6d\n' "$label" $(( $(stat -c %s "$work/codec.mkv") / frames ))
done <<'CODECS'
FFV1 (RGB)|-c:v ffv1 -pix_fmt bgr0
PNG (RGB)|-c:v png -pix_fmt rgb24
Ut Video (RGB)|-c:v utvideo -pix_fmt gbrp
x264 lossless RGB, ultrafast|-c:v libx264rgb -qp 0 -preset ultrafast -pix_fmt bgr0
x264 lossless RGB, superfast|-c:v libx264rgb -qp 0 -preset superfast -pix_fmt bgr0
x264 lossless RGB, veryfast|-c:v libx264rgb -qp 0 -preset veryfast -pix_fmt bgr0
x264 lossless RGB, fast|-c:v libx264rgb -qp 0 -preset fast -pix_fmt bgr0
CODECS

echo
echo "zeltogram-capture --frames $frames --video FILE, bytes a frame:"
for video in frames.mp4 frames.webm; do
  "$capture" --dir data --frames "$frames" --video "$work/$video" >/dev/null 2>&1
  printf '  %-34s %6d\n' "$video" $(( $(stat -c %s "$work/$video") / frames ))
done
printf '  %-34s %6d\n' frames.mkv $(( $(stat -c %s "$work/frames.mkv") / frames ))

echo
echo "A whole pass (it plays for 412 s):"
for video in pass.mkv pass.mp4; do
  start=$EPOCHREALTIME
  "$capture" --dir data --frames 28887 --video-from 1 --video-to 28886 --video "$work/$video" >/dev/null 2>&1
  end=$EPOCHREALTIME
  bytes=$(stat -c %s "$work/$video")
  printf '  zeltogram-capture --frames 28887 --video-from 1 --video-to 28886 --video %s: %.1f s, %d bytes (%d a frame)\n' \
    "$video" "$(awk "BEGIN { print $end - $start }")" "$bytes" $(( bytes / 28886 ))
done

# Each .mp4 size against the ffmpeg command line with the same settings (x264
# veryfast, CRF 18, 16 threads, 4:2:0 BT.709) from the tool's own lossless frames,
# point-scaled: the tool's time should be at most the command line's.
echo
echo "$frames frames as .mp4, the tool against ffmpeg with the same settings (seconds, the better of two):"
best() {
  local fastest=
  for _ in 1 2; do
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local took
    took=$(awk "BEGIN { print $EPOCHREALTIME - $start }")
    if [ -z "$fastest" ] || awk "BEGIN { exit !($took < $fastest) }"; then fastest=$took; fi
  done
  echo "$fastest"
}
for size in 1600x1200 2880x2160 3200x2400; do
  tool=$(best "$capture" --dir data --frames "$frames" --video "$work/size.mp4" --video-size "$size")
  cli=$(best ffmpeg -nostdin -v error -y -i "$work/frames.mkv" -vf "scale=${size/x/:}:flags=neighbor,format=yuv420p" \
    -c:v libx264 -preset veryfast -crf 18 -threads 16 "$work/cli.mp4")
  printf '  %-10s tool %6.2f  ffmpeg %6.2f  (%.2f x)\n' "$size" "$tool" "$cli" "$(awk "BEGIN { print $tool / $cli }")"
done
