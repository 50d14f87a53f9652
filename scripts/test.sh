#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and warnings as errors, and
# runs every test (unit and end-to-end, offscreen, simulator on pseudo-terminals),
# two at a time. Prints how long each phase took, whether it passed or not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

phases=()
report() {
    rm -f "$cpu_file" "$cpu_file.before" "$cpu_file.after"
    [ ${#phases[@]} -eq 0 ] && return
    echo "== phases"
    local line
    for line in "${phases[@]}"; do echo "$line"; done
}
trap report EXIT
# Processor seconds (user and system) of the finished child processes so far:
# `times` in this shell (a subshell would count only its own children).
cpu_file=$(mktemp)
children_cpu() {
    times >"$cpu_file"
    tail -n 1 "$cpu_file" | awk '{
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, "m"); total += t[1] * 60 + t[2] }
        printf "%d", total
    }'
}
# phase NAME COMMAND...: runs the command and keeps its wall-clock time and the
# processor time it used (on a machine shared with other work, the wall-clock
# time alone says little).
phase() {
    local name=$1 start cpu status=0
    shift
    start=$(date +%s)
    children_cpu >"$cpu_file.before"
    "$@" || status=$?
    children_cpu >"$cpu_file.after"
    local took=$(($(date +%s) - start))
    local used=$(($(cat "$cpu_file.after") - $(cat "$cpu_file.before")))
    phases+=("$(printf '%-10s %3d min %02d s   (processor %3d min %02d s)%s' "$name" \
        $((took / 60)) $((took % 60)) $((used / 60)) $((used % 60)) \
        "$([ $status -eq 0 ] || echo " failed: $status")")")
    return $status
}

total_start=$(date +%s)
phase packages bash scripts/setup.sh
phase configure cmake --preset ci
phase build cmake --build --preset ci
phase tests env QT_QPA_PLATFORM=offscreen ctest --preset ci -j2
took=$(($(date +%s) - total_start))
phases+=("$(printf '%-10s %3d min %02d s' total $((took / 60)) $((took % 60)))")
