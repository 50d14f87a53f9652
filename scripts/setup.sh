#!/usr/bin/env bash
# Installs the Debian packages the tool, its simulator and its tests need.
# Runs as root or through sudo; does nothing when everything is already there.
set -euo pipefail

packages=(
    cmake g++ make ccache lld
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl1-mesa-dev
    fonts-dejavu-core xvfb xauth xdotool openbox
    clang libclang-rt-14-dev
    gputils srecord libxml2-utils
    lirc lirc-compat-remotes
    libtomlplusplus-dev libqt6sql6-sqlite libqt6sql6-psql postgresql
    dpkg-dev help2man lintian desktop-file-utils appstream man-db bash-completion shellcheck
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
