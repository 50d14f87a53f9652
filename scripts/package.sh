#!/usr/bin/env bash
# Builds the optimised tool and simulator with debug symbols and packs them as
# a .deb in build/package (tevo7_<version>_amd64.deb). The package holds
# stripped binaries; the unstripped ones, with their symbols, stay in
# build/package/src/app/tevo7 and build/package/sim/tevo7-sim for gdb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack)
ls build/package/*.deb
