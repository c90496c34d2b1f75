#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (windows render offscreen).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
cd "$build"
# Tests labelled "long" (multi-GiB files) run only when asked for.
long=(-LE long)
[[ "${PLENK_LONG_TESTS:-0}" == 1 ]] && long=()
ctest --output-on-failure -j "${PLENK_JOBS:-$(nproc)}" --timeout 900 "${long[@]}" "$@"
