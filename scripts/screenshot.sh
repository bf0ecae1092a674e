#!/usr/bin/env bash
# Starts the converter window under Xvfb, drives it (adds recordings, exports) and saves
# pictures of it into build/screenshots/: empty.png, add-dialog.png, listed.png, focus-*.png
# (the keyboard focus on a button, the list, the check box and the folder field),
# exporting.png, menu.png, done-box.png, done.png; then, on a 1600×1000 screen at twice the
# scale (800×500 logical pixels, smaller than the form), small-screen.png and
# small-screen-maximized.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build >/dev/null

out=build/screenshots
mkdir -p "$out"
display=:97
Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
# The window reads ./skin from its working directory: the repository root.
DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$PWD/build/screenshot-config" \
  build/bin/window-screenshots "$out"
kill $xvfb
wait $xvfb 2>/dev/null || true

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
  XDG_CONFIG_HOME="$PWD/build/screenshot-config" \
  build/bin/window-screenshots --small "$out"
