#!/usr/bin/env bash
# The sender's main job against local servers: makes a sample release and a
# sample order, starts the local service (with its upload socket server), an
# https front for the log-in (nginx), tinyproxy for the chunked route and
# sshd for the accelerated route, then runs the sender driver once per
# route. Each route gets a home folder of its own with automatic log-in;
# the configuration reply and the settings choose its route. At the end it
# prints, per route, each step, what the service stored and the result.
# scripts/run.sh --sender and the end-to-end test both run this script.
#
#   sender_run.sh --build DIR --work DIR [--routes a,b,...] [--faults]
#                 [--large] [--screenshots DIR] [--seconds N]
#
# --large makes the release's WAV an hour long (about 635 MB).
# --faults cuts each route once (the socket route's first data connection
# dropped, the chunked route's second chunk refused once, the award routes'
# first request block refused once) and, without --routes, adds the
# "cancel" route ("Cancel all uploads" while the first file is under way).
# With the "aspera" route it also adds "aspera-cut": the SFTP session killed
# mid-file, then the program started again in that home to resume it
# (tests/e2e/sender_aspera.sh). And for each route R of the list it adds
# "R-again": R's upload with "Cancel all uploads" once the second file starts,
# the files left listed uploaded again, then the program's next start in that
# home and what its log-in offers of incomplete uploads (answered yes);
# sender_checks.py then checks that the service saw each file committed once
# and, in a release upload, inside its release.
# Everything started here runs in a process group of its own and is stopped
# on every way out (end, failure, Ctrl-C, TERM). Exit status: 0 all went
# well, 3 the routes ran but a check of sender_checks.py failed, else 1 or 2.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

build="$root/build" work="" seconds="${PLENK_RUN_SECONDS:-300}" faults=0 shots="" wav_seconds=180
routes="socket,chunked,aspera,zeph,holven,order" all_routes=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --routes) routes="$2" all_routes=0; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --faults) faults=1; shift ;;
    --large) wav_seconds=3600; shift ;;
    --screenshots) shots="$2"; shift 2 ;;
    *) echo "sender_run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n "$work" ]] || { echo "sender_run.sh: --work DIR is needed" >&2; exit 2; }
[[ $faults -eq 1 && $all_routes -eq 1 ]] && routes="$routes,cancel"
[[ $faults -eq 1 && ",$routes," == *,aspera,* && ",$routes," != *,aspera-cut,* ]] && routes="$routes,aspera-cut"
# (Not with --large: its routes would send the hour-long WAV twice over.)
if [[ $faults -eq 1 && $wav_seconds -lt 3600 ]]; then
  for again in socket chunked aspera zeph holven order; do
    [[ ",$routes," == *,$again,* && ",$routes," != *,$again-again,* ]] && routes="$routes,$again-again"
  done
fi
work="$(mkdir -p "$work" && cd "$work" && pwd)"
run="$work/run"
# One run per work folder: a second one would wipe the first one's files.
exec 9>"$work/.lock"
flock -n 9 || { echo "sender_run.sh: another run uses $work" >&2; exit 1; }
source "$here/run_lib.sh"
source "$here/sender_aspera.sh"
stop_left_over_groups
# Nothing of a previous run is reused.
rm -rf "$work"/{samples,served,routes,run,nginx,tls,nssdb,ssh,proxy,summary.json}
mkdir -p "$run" "$work/served" "$work/routes"
trap_cleanup

# --- secrets, made afresh each run; the test reads them from here --------
password="pw-$(openssl rand -hex 8)" proxy_password="px-$(openssl rand -hex 8)" key_phrase="$(openssl rand -hex 10)"
(umask 077; printf 'password=%s\nproxy=%s\nkey=%s\n' "$password" "$proxy_password" "$key_phrase" >"$run/secrets")

# --- the sample release and order ------------------------------------------
release="$work/samples/release" order="$work/samples/order"
mkdir -p "$release" "$order"
wav() { quiet sox -R -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine 440 vol 0.3; }
# 25 frames per second with a sound track.
video() { quiet ffmpeg -y -f lavfi -i "testsrc=size=320x240:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$2" -c:v mpeg4 -q:v 3 -c:a pcm_s16le -ac 2 -f mov "$1"; }
wav "$release/Long Take.wav" "$wav_seconds"
wav "$run/forty.wav" 40
quiet lame --quiet -b 128 --id3v2-only --tt "Forty Seconds" --ta "Local Artist" --tl "Sample Release" --ty 2026 \
  --tn 2 --tg Pop --tv TSRC=QZK6P2600002 "$run/forty.wav" "$release/Forty Seconds.mp3"
rm "$run/forty.wav"
video "$release/Sample Clip.mov" 5
quiet ffmpeg -y -f lavfi -i "smptebars=size=320x180" -frames:v 1 "$release/Cover.png"
python3 "$here/uploads.py" pdf "$release/Liner Notes.pdf" "Liner notes of the sample release."
wav "$order/Spot Audio.wav" 30
video "$order/Spot Video.mov" 15

# --- servers ---------------------------------------------------------------
start_group "$run/service.out" python3 "$root/tests/service/plenk_service.py" --port-file "$run/ports" \
  --log "$run/service-requests.jsonl" --data "$work/served"
for _ in $(seq 100); do [[ -f "$run/ports" && $(wc -l <"$run/ports") -ge 3 ]] && break; sleep 0.1; done
# Line 1 is the HTTP port, line 2 the socket download port, line 3 the socket upload port.
{ read -r service_port && read -r _ && read -r upload_port; } <"$run/ports" || true
[[ "${service_port:-}" =~ ^[0-9]+$ && "${upload_port:-}" =~ ^[0-9]+$ ]] || { echo "sender_run.sh: no port file" >&2; exit 1; }
control() { curl -sf -X POST --data-binary "@-" "http://127.0.0.1:$service_port/__control/$1" >/dev/null; }
# The award editions' upload servers: the upload socket server proper and the non-process one.
read -r award_port nonprocess_port < <(curl -sf "http://127.0.0.1:$service_port/__control/ports" |
  python3 -c 'import json, sys; p = json.load(sys.stdin); print(p["award_upload"], p["award_nonprocess"])')

make_run_tls "$work/tls" "$work/nssdb"
nginx_dir="$work/nginx" tls_port="$(free_port)"
start_nginx "$tls_port" <<CONF
  client_max_body_size 64m;
  server {
    listen 127.0.0.1:$tls_port ssl; server_name localhost;
    ssl_certificate $work/tls/server.pem; ssl_certificate_key $work/tls/server.key;
    location / { proxy_pass http://127.0.0.1:$service_port; proxy_set_header Host \$http_host;
                 proxy_set_header X-Real-IP \$remote_addr; }
  }
CONF

# tinyproxy with Basic authentication: the chunked route's proxy. It connects
# out from a loopback address of its own, which nginx hands on (X-Real-IP), so
# every request the service records shows whether it came through the proxy.
proxy_dir="$work/proxy" proxy_port="$(free_port)" proxy_source=127.0.0.2
mkdir -p "$proxy_dir"
(umask 077; printf 'Port %s\nListen 127.0.0.1\nBind %s\nTimeout 120\nMaxClients 20\nLogLevel Connect\nLogFile "%s"\nBasicAuth sender %s\n' \
  "$proxy_port" "$proxy_source" "$proxy_dir/tinyproxy.log" "$proxy_password" >"$proxy_dir/tinyproxy.conf")
start_group "$run/tinyproxy.out" tinyproxy -d -c "$proxy_dir/tinyproxy.conf"
wait_listening "$proxy_port" tinyproxy

# sshd for the accelerated routes (chrooted when run as root).
sftp_port=""
[[ -x /usr/sbin/sshd ]] && start_sftp_host upload

start_display
echo "local service on 127.0.0.1:$service_port (https front $tls_port, upload socket $upload_port)," \
  "tinyproxy on $proxy_port${sftp_port:+, SFTP on $sftp_port}, display ${display:-offscreen}"

# --- one run of the driver per route -----------------------------------------
# Writes the route's home folder: automatic log-in, and the proxy for the chunked route.
write_home() {
  local home="$1" route="$2"
  settings() { "$build/bin/plenk-settings" --home "$home" "$@" >/dev/null; }
  mkdir -p "$home/user/.pki"
  cp -r "$work/nssdb" "$home/user/.pki/nssdb"
  settings --service "localhost:$tls_port"
  while read -r key value; do settings --set "$key" "$value"; done <<SETTINGS
protocol https
auto_login_use yes
auto_login_silent 0
auto_login_username sender
auto_download no
show_ballon_alerts yes
SETTINGS
  printf '%s\n' "$password" | set_password "$home" auto_login_password
  # The video check as a user has it: its result page always, the quality
  # tests under it when the tester module was built.
  settings --set basic_video_qa 1
  settings --set advance_video_qa "$([[ -f "$build/bin/plenkqatester.so" ]] && echo 1 || echo 0)"
  if [[ "$route" == chunked ]]; then
    settings --set proxy_host 127.0.0.1
    settings --set proxy_port "$proxy_port"
    settings --set proxy_user sender
    printf '%s\n' "$proxy_password" | set_password "$home" proxy_pwd
  fi
  # The award editions move committed files into a folder of the user's.
  if [[ "$route" == zeph || "$route" == holven ]]; then
    mkdir -p "$(dirname "$home")/award"
    settings --set plenk_award_upload_path "$(dirname "$home")/award"
  fi
  if [[ -n "$sftp_port" ]]; then
    printf '[127.0.0.1]:%s %s\n' "$sftp_port" "$(cut -d' ' -f1,2 "$ssh_dir/host_key.pub")" >"$home/data/config/known_hosts"
  fi
}

# The route's cut, with --faults.
cut_route() {
  case "$1" in
    socket) echo '{"drop_after": 1048576}' | control socket_upload ;;
    chunked) echo '{"refuse_chunk": {"index": 1, "times": 1}}' | control upload ;;
    aspera-cut) aspera_cut_arm "$rdir" ;;
    # Slow data connections: the cancel comes while the first file is under way.
    cancel) echo '{"throttle": 4000000}' | control socket_upload ;;
    # The award upload servers refuse the first request block once: it is sent again.
    zeph | holven) echo '{"replies": ["HTTP/1.0 503 Service Busy endmsg"]}' | control award ;;
    # "R-again": slow transfers, so the second file is still under way when the cancel comes.
    socket-again) echo '{"throttle": 4000000}' | control socket_upload ;;
    order-again) echo '{"throttle": 1000000}' | control socket_upload ;;
    chunked-again) echo '{"chunk_delay": 0.3}' | control upload ;;
    zeph-again | holven-again) echo '{"stall": 2}' | control award ;;
  esac
}

# The program's next start in a route's home: the driver's route DRIVER_ROUTE
# (its output and result in <rdir>/NAME.out and NAME.json), waited for as
# the route's first run.
#   next_start_run RDIR DRIVER_ROUTE NAME
next_start_run() {
  local rdir="$1" driver_route="$2" name="$3" next printed_next=0 end=$((SECONDS + seconds)) lines
  start_group "$rdir/$name.out" "${client_env[@]}" "$build/bin/plenk-sender-driver" --route "$driver_route" \
    --result "$rdir/$name.json" ${shots:+--screenshots "$shots"}
  next=$started
  while :; do
    lines="$(grep -E '^(route |  [a-z])' "$rdir/$name.out" 2>/dev/null || true)"
    if [[ -n "$lines" ]]; then
      tail -n +"$((printed_next + 1))" <<<"$lines"
      printed_next=$(wc -l <<<"$lines")
    fi
    kill -0 "$next" 2>/dev/null && ((SECONDS < end)) || break
    sleep 0.5
  done
  if kill -0 "$next" 2>/dev/null; then
    echo "sender_run.sh: route $driver_route: time is up (${seconds}s)" >&2
    dump_stacks "$next" "$rdir/$name-stacks.txt"
    status=1
  fi
  stop_group "$next"
  [[ -f "$rdir/$name.json" ]] || status=1
}

status=0
IFS=, read -r -a route_list <<<"$routes"
for route in "${route_list[@]}"; do
  rdir="$work/routes/$route"
  # "R-again" runs as R does, with the cancel and the second upload.
  base="${route%-again}"
  mkdir -p "$rdir"
  write_home "$rdir/home" "$base"
  curl -sf -X POST "http://127.0.0.1:$service_port/__control/reset" >/dev/null || true
  route_upload_port="$upload_port" award_args=()
  [[ "$base" == zeph || "$base" == holven ]] && route_upload_port="$award_port" award_args=(--nonprocess-port "$nonprocess_port")
  python3 "$here/uploads.py" configuration --route "$base" --upload-port "$route_upload_port" --sftp-port "$sftp_port" \
    "${award_args[@]}" --work "$work" | control reply
  # The names the service gives the award editions' committed files.
  python3 "$here/uploads.py" award-replies --route "$base" | while read -r reply; do control reply <<<"$reply"; done
  aspera_route_setup "$base" "$rdir/home"
  [[ $faults -eq 1 || "$route" != "$base" ]] && cut_route "$route"
  # Added in this order (the list keeps it): the long WAV first, so the cuts
  # land in it; at 30 MB or more it is more than the socket buffers hold, so a drop
  # is seen while the data flows.
  files=()
  if [[ "$base" == order ]]; then
    names=("Spot Audio.wav" "Spot Video.mov") sample="$order"
  else
    names=("Long Take.wav" "Forty Seconds.mp3" "Sample Clip.mov" "Cover.png" "Liner Notes.pdf") sample="$release"
  fi
  # "R-again" cancels once the second file starts: there a large one, or (the
  # award editions, which transfer only images and documents) one the award
  # servers are slow to take.
  if [[ "$route" != "$base" ]]; then
    case "$base" in
      order) names=("Spot Video.mov" "Spot Audio.wav") ;;
      zeph | holven) names=("Long Take.wav" "Cover.png" "Liner Notes.pdf" "Forty Seconds.mp3" "Sample Clip.mov") ;;
      *) names=("Forty Seconds.mp3" "Long Take.wav" "Sample Clip.mov" "Cover.png" "Liner Notes.pdf") ;;
    esac
  fi
  # The award editions move the files they commit: they get a copy of the release.
  if [[ "$base" == zeph || "$base" == holven ]]; then
    cp -r "$release" "$rdir/samples"
    sample="$rdir/samples"
  fi
  for name in "${names[@]}"; do files+=(--file "$sample/$name"); done
  extra=()
  [[ "$route" == cancel ]] && extra+=(--cancel)
  [[ "$route" != "$base" ]] && extra+=(--cancel-at-row 2)
  touch "$run/service-requests.jsonl"
  wc -l <"$run/service-requests.jsonl" >"$rdir/requests-before"
  # A runtime folder of the route's own: its single-instance lock never meets
  # another PLENKAPP of the same user (a receiver's run, the user's own).
  mkdir -p -m 700 "$rdir/runtime"
  client_env=(env -u QT_QPA_PLATFORM HOME="$rdir/home/user" SSL_CERT_FILE="$work/tls/ca.pem" PLENK_HOME="$rdir/home"
    XDG_RUNTIME_DIR="$rdir/runtime")
  # The web view's sandbox cannot run as root: only this script (never the program) turns it off there.
  [[ $(id -u) -eq 0 ]] && client_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)
  if [[ -n "$display" ]]; then client_env+=(DISPLAY="$display"); else client_env+=(QT_QPA_PLATFORM=offscreen); fi
  add_recording_browser "$rdir"
  start_group "$rdir/driver.out" "${client_env[@]}" "$build/bin/plenk-sender-driver" --route "$base" "${files[@]}" \
    --result "$rdir/result.json" ${shots:+--screenshots "$shots"} "${extra[@]}"
  driver=$started
  printed=0 end=$((SECONDS + seconds))
  # The driver's step lines as they come (the program's own noise aside).
  show_steps() {
    local lines
    lines="$(grep -E '^(route |  [a-z])' "$rdir/driver.out" 2>/dev/null || true)"
    [[ -n "$lines" ]] || return 0
    tail -n +"$((printed + 1))" <<<"$lines"
    printed=$(wc -l <<<"$lines")
  }
  while kill -0 "$driver" 2>/dev/null && ((SECONDS < end)); do show_steps; sleep 0.5; done
  show_steps
  if kill -0 "$driver" 2>/dev/null; then
    echo "sender_run.sh: route $route: time is up (${seconds}s)" >&2
    dump_stacks "$driver" "$rdir/driver-stacks.txt"
    status=1
  fi
  stop_group "$driver"
  [[ "$route" != "$base" ]] && next_start_run "$rdir" next-log-in next-log-in
  aspera_after_driver "$base" "$rdir"
  wc -l <"$run/service-requests.jsonl" >"$rdir/requests-after"
  [[ -d "$work/served/uploads" ]] && mv "$work/served/uploads" "$rdir/stored"
  # The award routes' stored files are the award upload servers' (the web side
  # only got their announcements, empty files, kept apart).
  if [[ -d "$work/served/award-uploads" ]]; then
    [[ -d "$rdir/stored" ]] && mv "$rdir/stored" "$rdir/announced"
    mv "$work/served/award-uploads" "$rdir/stored"
    [[ -d "$work/served/award-blocks" ]] && mv "$work/served/award-blocks" "$rdir/award-blocks"
  fi
  [[ -f "$rdir/result.json" ]] || status=1
done
cleanup

python3 "$here/uploads.py" summary --work "$work" --routes "$routes" || status=1
# Checks across the routes that ran (sender_checks.py); exit status 3 when only they failed.
if ! python3 "$here/sender_checks.py" --work "$work" --build "$build" --routes "$routes" ${shots:+--screenshots "$shots"}; then
  status=$((status == 0 ? 3 : status))
fi
echo "logs: $work/routes/<route>/home/data/logs; service requests: $run/service-requests.jsonl"
exit "$status"
