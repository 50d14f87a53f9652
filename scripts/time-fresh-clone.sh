#!/usr/bin/env bash
# The README's test command as a newcomer runs it: clones this repository's
# current commit into a temporary folder, runs scripts/test.sh there and prints
# its phases (packages, configure, build, tests) and the total. The compiler
# cache is off unless --warm is given, so the figure is a cold build's.
# Uncommitted changes are not measured. --keep leaves the clone in place.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
warm=""
keep=""
for arg in "$@"; do
    case $arg in
        --warm) warm=1 ;;
        --keep) keep=1 ;;
        *) echo "usage: $0 [--warm] [--keep]" >&2; exit 2 ;;
    esac
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tevo7-fresh-clone.XXXXXX")
[ -n "$keep" ] || trap 'rm -rf "$dir"' EXIT
commit=$(git -C "$src" rev-parse HEAD)
git clone -q --no-checkout "$src" "$dir/tevo7"
git -C "$dir/tevo7" checkout -q "$commit"

if [ -z "$warm" ]; then
    export CCACHE_DISABLE=1
fi
echo "fresh clone of $commit in $dir/tevo7 ($(nproc) cores, compiler cache $([ -n "$warm" ] && echo on || echo off))"
start=$(date +%s)
status=0
bash "$dir/tevo7/scripts/test.sh" >"$dir/test.log" 2>&1 || status=$?
took=$(($(date +%s) - start))
tail -n 40 "$dir/test.log" | grep -E "tests passed|tests failed|Total Test time" || true
sed -n '/^== phases/,$p' "$dir/test.log"
printf 'clone to result: %d min %02d s, exit %d\n' $((took / 60)) $((took % 60)) "$status"
[ -z "$keep" ] || echo "log: $dir/test.log"
exit "$status"
