#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and warnings as errors, and
# runs every test (unit and end-to-end, offscreen, simulator on pseudo-terminals),
# two at a time. Prints how long each phase took, whether it passed or not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

phases=()
report() {
    [ ${#phases[@]} -eq 0 ] && return
    echo "== phases"
    local line
    for line in "${phases[@]}"; do echo "$line"; done
}
trap report EXIT
# phase NAME COMMAND...: runs the command and keeps its wall-clock time.
phase() {
    local name=$1 start status=0
    shift
    start=$(date +%s)
    "$@" || status=$?
    local took=$(($(date +%s) - start))
    phases+=("$(printf '%-10s %3d min %02d s%s' "$name" $((took / 60)) $((took % 60)) \
        "$([ $status -eq 0 ] || echo " (failed: $status)")")")
    return $status
}

total_start=$(date +%s)
phase packages bash scripts/setup.sh
phase configure cmake --preset ci
phase build cmake --build --preset ci
phase tests env QT_QPA_PLATFORM=offscreen ctest --preset ci -j2
took=$(($(date +%s) - total_start))
phases+=("$(printf '%-10s %3d min %02d s' total $((took / 60)) $((took % 60)))")
