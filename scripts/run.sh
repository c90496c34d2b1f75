#!/usr/bin/env bash
# The main job: builds, starts the local service and runs the client against
# it for a bounded time. Stops everything it started on exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"

# plenk-settings (like the client) makes the home layout and its settings file.
export PLENK_HOME="${PLENK_HOME:-$build/demo-home}"
mkdir -p "$PLENK_HOME"

portfile="$(mktemp)"
python3 "$root/tests/service/plenk_service.py" --port-file "$portfile" --log "$PLENK_HOME/service-requests.jsonl" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 50); do [[ -s "$portfile" ]] && break; sleep 0.1; done
port="$(cat "$portfile")"
echo "local service on 127.0.0.1:$port (requests logged to $PLENK_HOME/service-requests.jsonl)"

"$build/bin/plenk-settings" --home "$PLENK_HOME" --service "127.0.0.1:$port"

# The client logs in at start-up (the automatic log-in) against the local
# service, so the session runs unattended until the time is up.
"$build/bin/plenk-settings" --home "$PLENK_HOME" --set auto_login_use yes >/dev/null
run_seconds="${PLENK_RUN_SECONDS:-20}"
client=(timeout --signal=TERM "$run_seconds" "$build/bin/PLENKAPP")
if [[ -z "${DISPLAY:-}" ]]; then
  if command -v xvfb-run >/dev/null; then client=(xvfb-run -a "${client[@]}"); else export QT_QPA_PLATFORM=offscreen; fi
fi
set +e
"${client[@]}"
status=$?
set -e
# The time limit ending the session is the normal way out here.
if [[ $status -ne 0 && $status -ne 124 ]]; then echo "PLENKAPP failed with status $status" >&2; exit "$status"; fi
echo "PLENKAPP ran ${run_seconds}s; its log is in $PLENK_HOME/data/logs"
