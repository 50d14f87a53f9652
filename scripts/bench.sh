#!/usr/bin/env bash
# Builds (optimised, with the test harness) and runs every benchmark in bench/.
# Each prints its figure beside a reference measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTEVO7_TESTS=ON -DTEVO7_BENCH=ON >/dev/null
cmake --build build/bench -j2
export QT_QPA_PLATFORM=offscreen
for b in build/bench/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" 2>/dev/null
done
