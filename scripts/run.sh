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

# Two sample deliveries for the session to download: WAV audio made by sox,
# 5 s (placed as it is) and 40 s (watermarked first).
samples="$PLENK_HOME/service-data"
mkdir -p "$samples"
for n in 1 2; do
  [[ -f "$samples/sample$n.wav" ]] || sox -R -n -r 44100 -c 2 -b 16 "$samples/sample$n.wav" synth $((5 + 35 * (n - 1))) pinknoise vol 0.3
done

portfile="$(mktemp)"
python3 "$root/tests/service/plenk_service.py" --port-file "$portfile" --log "$PLENK_HOME/service-requests.jsonl" \
  --data "$samples" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 50); do [[ -s "$portfile" ]] && break; sleep 0.1; done
port="$(head -n1 "$portfile")"
download_port="$(sed -n 2p "$portfile")"
echo "local service on 127.0.0.1:$port (requests logged to $PLENK_HOME/service-requests.jsonl)"

queue="["
for n in 1 2; do
  file="$samples/sample$n.wav"
  digest="$(md5sum "$file" | cut -c1-32 | tr a-f A-F)"
  [[ $n -gt 1 ]] && queue+=","
  queue+="\"<Release><Artist>Sample Artist</Artist><Title>Sample Release</Title><ReleaseID>70$n</ReleaseID></Release>"
  queue+="<Audio><Title>Sample Song $n</Title><Artist>Sample Artist</Artist>"
  queue+="<PlenkUrl>http://127.0.0.1/files/sample$n.wav?id=$n</PlenkUrl><FileSize>$(stat -c %s "$file")</FileSize>"
  queue+="<MediaValueID>80$n</MediaValueID><MediaID>90$n</MediaID><MetaTypeID>1</MetaTypeID><CRCCheck>$digest</CRCCheck>"
  queue+="<ManagerDownloadHost>127.0.0.1</ManagerDownloadHost><ManagerDownloadPort>$download_port</ManagerDownloadPort></Audio>\""
done
queue+="]"
curl -sf -X POST --data "{\"deliveries\": $queue}" "http://127.0.0.1:$port/__control/deliveries" >/dev/null

"$build/bin/plenk-settings" --home "$PLENK_HOME" --service "127.0.0.1:$port"

# The client logs in at start-up (the automatic log-in) against the local
# service, so the session runs unattended until the time is up.
"$build/bin/plenk-settings" --home "$PLENK_HOME" --set auto_login_use yes >/dev/null
# The log-in page is a web view: its sandbox cannot run as root, so the demo
# (never the program) turns it off there.
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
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
