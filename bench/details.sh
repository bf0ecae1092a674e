#!/usr/bin/env bash
# The window's details of a rig's recording (8 channels at 320x240, 300 kbit/s, with sound; 2 h
# is about 6.6 GB): how long reading them takes from a cold page cache (the recording's own pages
# dropped; beside `cat` of the file from a cold cache) and from a warm one, the longest the
# window's event loop waited meanwhile, and how long closing the window takes while it reads.
# The recording is written into a temporary folder (BENCH_DIR moves it) and removed afterwards.
# Usage: bench/details.sh [hours, default 2]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build >/dev/null

hours=${1:-2}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vyrk-details.XXXXXX")
trap 'rm -rf "$work"' EXIT
rec=$work/rig.Vyrk
echo "writing $rec (8 channels, $hours h)"
build/bin/vyrk-sample -o "$rec" --channels 8 --seconds $((hours * 3600)) --width 320 \
  --height 240 --bitrate 300 --unique 50 --clock-base 1700000000000000 --quiet
printf "file %s, %d MiB\n" "$rec" $(($(stat -c %s "$rec") / 1048576))
# Written out, then dropped from the page cache: the first reading comes from the disk, and so
# does the `cat` it is compared with.
drop() { sync "$rec" && dd if="$rec" iflag=nocache count=0 status=none; }
drop
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" build/bin/details-latency "$rec"
drop
start=$(date +%s.%N)
cat "$rec" >/dev/null
awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "cat of the file, cold: %.2f s\n", b - a }'
