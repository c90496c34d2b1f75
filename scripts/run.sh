#!/usr/bin/env bash
# The main job: installs what is missing, builds, then runs the receiver's
# automatic download against local servers (tests/e2e/receiver_run.sh, the
# same road the end-to-end test takes) and prints what became of each
# delivery. Stops the program and every server it started on Ctrl-C, once
# every delivery has its outcome, or after PLENK_RUN_SECONDS (180).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
exec bash "$root/tests/e2e/receiver_run.sh" --build "$build" --work "$build/main-job" \
  --screenshots "$build/screenshots" --seconds "${PLENK_RUN_SECONDS:-180}" --hold 5
