#!/usr/bin/env bash
# Builds the optimised tool and simulator and packs them as a .deb in
# build/release (tevo7_<version>_amd64.deb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
(cd build/release && cpack)
ls build/release/*.deb
