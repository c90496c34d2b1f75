#!/usr/bin/env bash
# The main job: builds, starts the local service with sample deliveries and
# runs the client against it. Stops everything it started on exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLENK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"

export PLENK_HOME="${PLENK_HOME:-$build/demo-home}"
mkdir -p "$PLENK_HOME/data/config" "$PLENK_HOME/data/logs" "$PLENK_HOME/data/download"
[[ -f "$PLENK_HOME/data/config/config.xml" ]] || cp "$root/data/config/config.xml" "$PLENK_HOME/data/config/config.xml"

portfile="$(mktemp)"
python3 "$root/tests/service/plenk_service.py" --port-file "$portfile" --log "$PLENK_HOME/service-requests.jsonl" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 50); do [[ -s "$portfile" ]] && break; sleep 0.1; done
port="$(cat "$portfile")"
echo "local service on 127.0.0.1:$port (requests logged to $PLENK_HOME/service-requests.jsonl)"

"$build/bin/plenk-settings" --home "$PLENK_HOME" --service "127.0.0.1:$port"

# The client itself, for a bounded time: it logs in against the local
# service (the log-in page stands in until the browser log-in is built),
# then runs its session until the time is up.
# Log in at start-up (the automatic log-in), so the session runs unattended.
"$build/bin/plenk-settings" --home "$PLENK_HOME" --set auto_login_use yes >/dev/null
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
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
