#!/usr/bin/env bash
# The main job: installs what is missing, builds, then runs the receiver's
# automatic download against local servers (tests/e2e/receiver_run.sh, the
# same road the end-to-end test takes) and prints what became of each
# delivery. Stops the program and every server it started on Ctrl-C, once
# every delivery has its outcome, or after PLENK_RUN_SECONDS (180).
#
# With --sender it runs the sender's road instead (tests/e2e/sender_run.sh):
# a sample release and order uploaded over each route by the sender driver,
# with what the service stored and each route's result. Further arguments go
# to that script (--routes socket,chunked, --faults).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [[ "${1:-}" == --sender ]]; then
  shift
  exec bash "$root/tests/e2e/sender_run.sh" --build "$build" --work "$build/sender-job" \
    --screenshots "$build/screenshots" --seconds "${PLENK_RUN_SECONDS:-300}" "$@"
fi
exec bash "$root/tests/e2e/receiver_run.sh" --build "$build" --work "$build/main-job" \
  --screenshots "$build/screenshots" --seconds "${PLENK_RUN_SECONDS:-180}" --hold 5
