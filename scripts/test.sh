#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and warnings as errors, and
# runs every test (unit and end-to-end, offscreen, simulator on pseudo-terminals).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset ci
cmake --build --preset ci
QT_QPA_PLATFORM=offscreen ctest --preset ci
