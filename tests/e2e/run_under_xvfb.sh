#!/usr/bin/env bash
# Runs a test program on a real X server of its own (Xvfb), so the test can
# send real window-system input with xdotool. With --wm first, a window
# manager (openbox) runs there too, for what only a window manager does:
# minimise, restore, activate. Exits 77 (skipped) when the X server, xdotool
# or the window manager asked for is missing.
set -u
wm=""
if [ "${1:-}" = "--wm" ]; then wm=openbox; shift; fi
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }
[ -z "$wm" ] || command -v "$wm" >/dev/null || { echo "$wm missing"; exit 77; }
fifo=$(mktemp -u)
ready=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
wmpid=""
trap '[ -z "$wmpid" ] || kill $wmpid 2>/dev/null; kill $xvfb 2>/dev/null; wait 2>/dev/null; rm -f "$fifo" "$ready"' EXIT
read -r -t 10 display <"$fifo" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
if [ -n "$wm" ]; then
    # openbox runs its start-up command once it manages the screen.
    openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
    wmpid=$!
    for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
    [ -e "$ready" ] || { echo "openbox did not start"; exit 1; }
fi
export QT_QPA_PLATFORM=xcb
"$@"
