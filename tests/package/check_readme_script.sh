#!/usr/bin/env bash
# The worked bench script of the README passes shellcheck: the first sh block
# after "A bench script" is taken out and checked as it stands.
# usage: check_readme_script.sh README.md
set -euo pipefail
readme=$1
command -v shellcheck >/dev/null || { echo "shellcheck missing"; exit 77; }
script=$(mktemp)
trap 'rm -f "$script"' EXIT
awk '/^A bench script/ { found = 1 } found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$readme" >"$script"
[ -s "$script" ] || { echo "no bench script in $readme"; exit 1; }
grep -q -- ' -v ' "$script" && grep -q -- '--json' "$script" && grep -q 'jq ' "$script" || {
    echo "the bench script no longer shows -v, --json and jq"
    exit 1
}
shellcheck --shell=sh "$script"
echo "the README's bench script passes shellcheck ($(wc -l <"$script") lines)"
