#!/usr/bin/env bash
# Configures once and builds everything into build/ (Ninja, ccache when present).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/deps.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
jobs="${PLENK_JOBS:-$(nproc)}"
# Keep memory in bounds on small machines: heavy C++ units take ~1 GiB each.
cmake --build "$build" -j "$jobs"
