#!/usr/bin/env bash
# Configures once and builds everything into $PLENK_BUILD_DIR (build/ by
# default) with Ninja, ccache when present.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/deps.sh"
# CI fails on any compiler warning; elsewhere warnings are counted and shown.
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENK_WARNINGS_AS_ERRORS=$werror >/dev/null
fi
# PLENK_JOBS caps the parallel jobs: heavy C++ units take ~1 GiB each.
jobs="${PLENK_JOBS:-$(nproc)}"
output="$build/build-output.log"
cmake --build "$build" -j "$jobs" 2>&1 | tee "$output"
# Units that ccache served print their warnings again, so the count covers
# every unit this build compiled; units already up to date are not counted.
warnings=$(grep -c ': warning: ' "$output" || true)
echo "build: $warnings compiler warnings in the units compiled now"
