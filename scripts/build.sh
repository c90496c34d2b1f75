#!/usr/bin/env bash
# Configures once and builds everything into $PLENK_BUILD_DIR (build/ by
# default) with Ninja, ccache when present.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/deps.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# PLENK_JOBS caps the parallel jobs: heavy C++ units take ~1 GiB each.
jobs="${PLENK_JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
