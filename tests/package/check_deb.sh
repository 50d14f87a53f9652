#!/usr/bin/env bash
# Builds the .deb from this build folder with cpack and checks it as an
# administrator would before letting it onto a bench: lintian with no error
# and no warning, the desktop entry and the AppStream metadata valid; then
# installs it, runs the installed programs without a display, and removes it
# leaving no file behind. Exits 77 (skipped) when a checker is missing or the
# test cannot install packages (not root).
set -euo pipefail
build=$1
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli man apt-get; do
    command -v "$tool" >/dev/null || { echo "$tool missing"; exit 77; }
done
out=$(mktemp -d)
installed=""
cleanup() {
    if [ -n "$installed" ]; then
        apt-get remove -y -q tevo7 >/dev/null 2>&1 || true
    fi
    rm -rf "$out"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
deb=$(ls "$out"/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Maintainer Depends Recommends
# The station's default database driver is a plugin dpkg-shlibdeps cannot see.
dpkg-deb -f "$deb" Depends | grep -q 'libqt6sql6-sqlite' || {
    echo "the package does not depend on the SQLite driver the station uses"
    exit 1
}
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$out/files"
status=0
for f in /usr/bin/tevo7 /usr/bin/tevo7-sim /usr/share/applications/tevo7.desktop \
    /usr/share/icons/hicolor/scalable/apps/tevo7.svg /usr/share/doc/tevo7/copyright \
    /usr/share/doc/tevo7/changelog.gz /usr/share/man/man1/tevo7.1.gz \
    /usr/share/man/man1/tevo7-sim.1.gz /usr/bin/tevo7ctl /usr/share/man/man1/tevo7ctl.1.gz \
    /usr/share/man/man1/tevo7ctl-import.1.gz /usr/share/man/man1/tevo7ctl-verify.1.gz \
    /usr/share/bash-completion/completions/tevo7ctl; do
    grep -qx "$f" "$out/files" || { echo "missing from the package: $f"; status=1; }
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$out/files" || {
    echo "missing from the package: AppStream metadata"
    status=1
}

# lintian: E: and W: tags fail; I: (informational) and overridden ones do not.
lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
cat "$out/lintian.log"
if grep -qE '^[EW]: ' "$out/lintian.log"; then
    echo "lintian reports errors or warnings"
    status=1
fi

mkdir "$out/tree"
dpkg-deb -x "$deb" "$out/tree"
desktop-file-validate "$out/tree/usr/share/applications/tevo7.desktop" || status=1
appstreamcli validate --no-net "$out"/tree/usr/share/metainfo/*.metainfo.xml || status=1
[ $status -eq 0 ] || exit $status

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed"
    exit 77
fi
if dpkg-query -W -f='${Status}' tevo7 2>/dev/null | grep -q 'install ok installed'; then
    echo "tevo7 is already installed here; not touching it"
    exit 77
fi
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$out/apt.log" 2>&1 || {
    cat "$out/apt.log"
    exit 1
}
# The installed programs, with no display at all.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tevo7 --version
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tevo7 --help >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tevo7-sim --help >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/tevo7ctl --help >/dev/null
# The command line is for machines with no screen: it must not load the
# window system at all.
if ldd /usr/bin/tevo7ctl | grep -qE 'libQt6(Widgets|Gui)'; then
    echo "tevo7ctl links the window system"
    exit 1
fi
bash -n /usr/share/bash-completion/completions/tevo7ctl
for page in tevo7 tevo7-sim tevo7ctl tevo7ctl-import tevo7ctl-station; do
    man -w "$page"
done

DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tevo7 >"$out/apt.log" 2>&1 || {
    cat "$out/apt.log"
    exit 1
}
installed=""
left=0
while read -r f; do
    [ -f "$f" ] && { echo "left behind: $f"; left=1; }
done <"$out/files"
exit $left
