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
