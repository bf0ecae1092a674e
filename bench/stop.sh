#!/usr/bin/env bash
# How fast a stop takes effect: vyrk2mp4 over a 720 s 4-channel recording, stopped with SIGINT
# 10 s in; prints the time from the signal to the program's end (target: within 1 s), each
# file's duration, whether every file plays to its end, and any temporary file left behind.
# Run once with a 1280x720 4 Mbit/s recording and once with a rig's 8-channel 320x240 one,
# whose queues hold mostly sound, the slowest part to write out.
# Usage: bench/stop.sh [seconds into the conversion, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build >/dev/null

after=${1:-10}
work=${BENCH_DIR:-build/bench}/stop
mkdir -p "$work"
make() { [ -f "$1" ] || build/bin/vyrk-sample -o "$1" --quiet "${@:2}" >/dev/null; }
make "$work/hd.Vyrk" --channels 4 --width 1280 --height 720 --fps 30 --seconds 720 \
  --bitrate 4000 --noise 8 --unique 60 --clock-base 1700000000000000
make "$work/rig.Vyrk" --channels 8 --width 320 --height 240 --fps 30 --seconds 720 \
  --bitrate 300 --unique 30 --clock-base 1700000000000000

for rec in "$work/hd.Vyrk" "$work/rig.Vyrk"; do
  out="$work/out"
  rm -rf "$out"
  cat "$rec" >/dev/null
  build/bin/vyrk2mp4 -q --log "$work/stop.log" -o "$out" "$rec" >"$work/report" 2>&1 &
  pid=$!
  sleep "$after"
  t0=$(date +%s.%N)
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  t1=$(date +%s.%N)
  echo "$(basename "$rec"): stopped $after s in, exit $status, $(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}') s after the signal (target 1 s)"
  for f in "$out"/*/*.mp4; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    errors=$(ffmpeg -v error -i "$f" -f null - 2>&1 | wc -l)
    echo "  $(basename "$f"): ${d} s, decode errors: $errors"
  done
  echo "  temporary files left: $(find "$out" -name '*.part' | wc -l)"
done
