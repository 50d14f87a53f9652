#!/usr/bin/env bash
# Builds the .deb from this build folder with cpack and checks what it installs.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
deb=$(ls "$out"/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$out/files"
cat "$out/files"
status=0
for f in /usr/bin/tevo7 /usr/bin/tevo7-sim /usr/share/applications/tevo7.desktop \
    /usr/share/icons/hicolor/scalable/apps/tevo7.svg; do
    grep -qx "$f" "$out/files" || { echo "missing from the package: $f"; status=1; }
done
dpkg-deb -f "$deb" Package Depends
exit $status
