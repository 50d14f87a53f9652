#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts the device simulator and
# the tool attached to it (simulated board on COM1, receiver on COM4).
#   bash scripts/demo.sh                     the tool in a window
#   bash scripts/demo.sh --screenshot F.png  headless: saves the main window once
#                                            connected, then exits
# The demo keeps its settings in a folder of its own, never the user's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
    screenshot=$(realpath -m "${2:?--screenshot needs a file name}")
fi

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release

run=$(mktemp -d /tmp/tevo7-demo.XXXXXX)
mkdir -p "$run/config/TEVO7"
build/release/sim/tevo7-sim --dir "$run" --demo --quiet </dev/null >"$run/sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$run"' EXIT

for _ in $(seq 100); do
    [ -e "$run/board" ] && [ -e "$run/receiver" ] && break
    sleep 0.1
done
[ -e "$run/board" ] || { echo "the simulator did not start:"; cat "$run/sim.log"; exit 1; }

printf '[Ports]\nCOM1=%s\nCOM4=%s\n' "$run/board" "$run/receiver" >"$run/config/TEVO7/TEVO7.conf"
export XDG_CONFIG_HOME="$run/config"

if [ -n "$screenshot" ]; then
    QT_QPA_PLATFORM=offscreen build/release/src/app/tevo7 --screenshot "$screenshot"
    echo "saved $screenshot"
elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run under a desktop session, or use --screenshot FILE."
    exit 1
else
    build/release/src/app/tevo7
fi
