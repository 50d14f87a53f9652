#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60)
# on its corpus in tests/fuzz/<name>/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for dir in tests/fuzz/*/; do
    name=$(basename "$dir")
    for bin in build/fuzz/tests/fuzz/"$name"/fuzz_*; do
        [ -f "$bin" ] && [ -x "$bin" ] || continue
        work=$(mktemp -d)
        cp -r "$dir/corpus/." "$work/" 2>/dev/null || true
        echo "== $(basename "$bin") for ${seconds}s"
        "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work"
        rm -rf "$work"
    done
done
