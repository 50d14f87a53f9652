#!/usr/bin/env bash
# Runs a test program on a real X server of its own (Xvfb), so the test can
# send real window-system input with xdotool. Exits 77 (skipped) when the X
# server or xdotool is missing.
set -u
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 10 display <"$fifo" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
"$@"
