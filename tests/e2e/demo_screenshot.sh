#!/usr/bin/env bash
# The demo's headless form with the real programs: the simulator process, the
# tool process on the offscreen platform, a settings folder of its own. The
# tool must come up connected, save a PNG of its main window and exit 0.
set -euo pipefail
sim_exe=$1
tool_exe=$2
run=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$run"' EXIT

"$sim_exe" --dir "$run" --demo --quiet </dev/null >"$run/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$run/board" ] && break; sleep 0.1; done
[ -e "$run/board" ] || { cat "$run/sim.log"; exit 1; }

mkdir -p "$run/config/TEVO7"
printf '[Ports]\nCOM1=%s\nCOM4=%s\n' "$run/board" "$run/receiver" >"$run/config/TEVO7/TEVO7.conf"
XDG_CONFIG_HOME="$run/config" QT_QPA_PLATFORM=offscreen \
    timeout 60 "$tool_exe" --screenshot "$run/shot.png" 2>"$run/tool.log"
cat "$run/tool.log"
grep -q 'title "Demo Trasmettitore IR (protocollo BINARIO)"' "$run/tool.log"
grep -q 'cmdConnect "Disconnect"' "$run/tool.log"
# A PNG, and not an empty one.
[ "$(head -c 8 "$run/shot.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
[ "$(stat -c %s "$run/shot.png")" -gt 10000 ]
# The demo never touched the user's own settings: they went to its folder.
grep -q 'Settings1' "$run/config/TEVO7/TEVO7.conf"
echo "demo screenshot ok"
