#!/usr/bin/env bash
# The receiver's main job against local servers: makes sample deliveries,
# starts the local service (with its socket download server), nginx for the
# CDN route, an https front for the service, sshd for the accelerated (SFTP)
# route, writes a home folder with automatic log-in and download, runs
# PLENKAPP until every delivery has its outcome or the time is up, and prints
# a summary. scripts/run.sh and the end-to-end test both run this script.
#
#   receiver_run.sh --build DIR --work DIR [--seconds N] [--faults]
#                   [--screenshots DIR] [--hold N]
#
# --faults adds a delivery whose MD5 does not match and a video that is
# missing on the SFTP host, whose socket fall-back is dropped twice.
# Everything started here runs in a process group of its own and is stopped
# on every way out (end, failure, Ctrl-C, TERM).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

build="$root/build" work="" seconds="${PLENK_RUN_SECONDS:-180}" faults=0 shots="" hold=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --faults) faults=1; shift ;;
    --screenshots) shots="$2"; shift 2 ;;
    --hold) hold="$2"; shift 2 ;;
    *) echo "receiver_run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n "$work" ]] || { echo "receiver_run.sh: --work DIR is needed" >&2; exit 2; }
work="$(mkdir -p "$work" && cd "$work" && pwd)"
run="$work/run"

# --- process groups, ports, TLS, sshd (shared with the sender's run) ---------
source "$here/run_lib.sh"
stop_left_over_groups
# Nothing of a previous run is reused.
rm -rf "$work"/{home,served,cdn,originals,run,nginx,tls,ssh,copies,summary.tsv}
mkdir -p "$run" "$work/served" "$work/cdn" "$work/copies"
trap_cleanup

# --- secrets, made afresh each run; the test reads them from here --------
phrase="$(openssl rand -hex 12)" password="pw-$(openssl rand -hex 8)" key_phrase="$(openssl rand -hex 10)"
(umask 077; printf 'decrypt=%s\npassword=%s\nkey=%s\n' "$phrase" "$password" "$key_phrase" >"$run/secrets")

# --- sample deliveries -----------------------------------------------------
served="$work/served" cdn="$work/cdn"
wav() { quiet sox -R -n -r 44100 -c 2 -b 16 "$1" synth "$2" pinknoise vol 0.3; }
video() { quiet ffmpeg -y -f lavfi -i "testsrc=size=320x240:rate=25" -t "$2" -c:v mpeg4 -q:v 3 -f mov "$1"; }
# The service's encryption: a 16-byte IV, then AES-128-CBC keyed by the
# first half of SHA-256 of the pass phrase.
encrypt() {
  local key iv
  key="$(printf '%s' "$phrase" | openssl dgst -sha256 -r | cut -c1-32)"
  openssl rand 16 >"$2"
  iv="$(od -An -tx1 "$2" | tr -d ' \n')"
  openssl enc -aes-128-cbc -K "$key" -iv "$iv" -in "$1" >>"$2"
}

originals="$work/originals"
mkdir -p "$originals"
wav "$served/thirty-five.wav" 35
wav "$cdn/twenty.wav" 20
wav "$run/forty.wav" 40 && quiet lame --quiet -b 128 "$run/forty.wav" "$cdn/forty.mp3" && rm "$run/forty.wav"
quiet ffmpeg -y -f lavfi -i "color=c=orange:s=200x200" -frames:v 1 "$served/cover-forty.jpg"
wav "$originals/sealed.wav" 32 && encrypt "$originals/sealed.wav" "$served/sealed.wav.plenk"
video "$originals/feature.mov" 4 && encrypt "$originals/feature.mov" "$run/feature.mov.plenk"
printf 'Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1\n' >"$served/feature.scc"
quiet ffmpeg -y -f lavfi -i "smptebars=size=320x180" -frames:v 1 "$cdn/poster.jpg"
printf 'Liner notes of the sample release.\nRecorded at the local studio.\n' >"$served/liner-notes.txt"
if [[ $faults -eq 1 ]]; then
  wav "$served/bad-checksum.wav" 5
  video "$served/fallback.mov" 6
fi

# --- servers ---------------------------------------------------------------
start_group "$run/service.out" python3 "$root/tests/service/plenk_service.py" --port-file "$run/ports" \
  --log "$run/service-requests.jsonl" --data "$served"
for _ in $(seq 100); do [[ -s "$run/ports" ]] && break; sleep 0.1; done
# Line 1 is the HTTP port, line 2 the socket download port.
{ read -r service_port && read -r socket_port; } <"$run/ports" || true
[[ "${service_port:-}" =~ ^[0-9]+$ && "${socket_port:-}" =~ ^[0-9]+$ ]] || { echo "receiver_run.sh: no port file" >&2; exit 1; }

# TLS for the log-in: a CA made here, trusted by libcurl (SSL_CERT_FILE) and
# by the web view (the NSS store below the program's HOME).
tls="$work/tls"
make_run_tls "$tls" "$work/home/user/.pki/nssdb"

nginx_dir="$work/nginx" cdn_port="$(free_port)" tls_port="$(free_port)"
start_nginx "$cdn_port" "$tls_port" <<EOF
  server { listen 127.0.0.1:$cdn_port; location /cdn/ { alias $cdn/; } }
  server {
    listen 127.0.0.1:$tls_port ssl; server_name localhost;
    ssl_certificate $tls/server.pem; ssl_certificate_key $tls/server.key;
    location / { proxy_pass http://127.0.0.1:$service_port; proxy_set_header Host \$http_host; }
  }
EOF

sftp_port=""
if [[ $(id -u) -eq 0 && -x /usr/sbin/sshd ]]; then
  start_sftp_host Video
  mv "$run/feature.mov.plenk" "$sftp_root/Video/"
else
  # Without root there is no chroot: the video takes the CDN route instead.
  mv "$run/feature.mov.plenk" "$cdn/"
  echo "receiver_run.sh: not root, so no SFTP host; the video goes over the CDN route" >&2
fi

# --- the deliveries the service offers -------------------------------------
python3 "$here/deliveries.py" queue --work "$work" --socket-port "$socket_port" --cdn-port "$cdn_port" \
  --sftp "${sftp_port:+yes}" --faults "$faults" >"$run/queue.json"
control() { curl -sf -X POST --data-binary "@-" "http://127.0.0.1:$service_port/__control/$1" >/dev/null; }
control deliveries <"$run/queue.json"
# The fall-back video is offered first, so the socket server's first two
# connections (its first attempt and its first resume) are the ones dropped.
[[ $faults -eq 1 ]] && echo '{"drop_after": [65536, 65536]}' | control socket

# The configuration reply of the log-in: the accelerated host with its key,
# the CDN host, and the permission for the accelerated route.
python3 "$here/deliveries.py" configuration --work "$work" --cdn-port "$cdn_port" --sftp-port "$sftp_port" \
  --key-phrase-file "$run/secrets" | control reply

# --- the receiver's home folder ----------------------------------------------
home="$work/home"
export PLENK_HOME="$home"
settings() { "$build/bin/plenk-settings" --home "$home" "$@" >/dev/null; }
settings --service "localhost:$tls_port"
while read -r key value; do settings --set "$key" "$value"; done <<EOF
protocol https
auto_login_use yes
auto_login_silent 0
auto_login_username receiver
auto_download yes
polling_frequency 1
audio_download_folder $home/audio
video_download_folder $home/video
video_download_folder_create_sdhd_folder yes
add_audio_cartChunk yes
mp3_id3_sync 1
mp3_id3_image_sync 1
download_xml yes
download_xml_format 0
download_xml_to_asset yes
copymove_active_rule_count 1
copymove_rule_1_active yes
copymove_rule_1_type 1
copymove_rule_1_format 1
copymove_rule_1_action 1
copymove_rule_1_path $work/copies
show_ballon_alerts yes
EOF
mkdir -p "$home/audio" "$home/video"
printf '%s\n' "$password" | set_password "$home" auto_login_password
printf '%s\n' "$phrase" | settings --set decrypt_pass_phrase -
if [[ -n "$sftp_port" ]]; then
  printf '[127.0.0.1]:%s %s\n' "$sftp_port" "$(cut -d' ' -f1,2 "$ssh_dir/host_key.pub")" >"$home/data/config/known_hosts"
fi

# --- the program -------------------------------------------------------------
client_env=(env -u QT_QPA_PLATFORM HOME="$home/user" SSL_CERT_FILE="$tls/ca.pem" PLENK_HOME="$home")
# The web view's sandbox cannot run as root: only this script (never the
# program) turns it off there.
[[ $(id -u) -eq 0 ]] && client_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)
start_display
if [[ -n "$display" ]]; then client_env+=(DISPLAY="$display"); else client_env+=(QT_QPA_PLATFORM=offscreen); fi
# The download window shows only while deliveries run: the socket server
# holds its transfers until the window's picture is taken (or a minute
# passed), so a slow machine does not miss it.
holding=""
if [[ -n "$shots" && -n "$display" ]]; then echo '{"hold": true}' | control socket && holding=1; fi
release_hold() { [[ -z "$holding" ]] || { echo '{"hold": false}' | control socket; holding=""; }; }
start_group "$run/plenkapp.out" "${client_env[@]}" "$build/bin/PLENKAPP"
client=$started
echo "PLENKAPP started (display ${display:-offscreen}); local service on 127.0.0.1:$service_port (https front $tls_port)," \
  "socket downloads on $socket_port, CDN on $cdn_port${sftp_port:+, SFTP on $sftp_port}"

# The place of a shown window ("WxH X,Y"): Qt may make more than one X
# window of that name, the one shown counts.
window_geometry() {
  local id
  for id in $(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -F "\"$1" | grep -v 'Login"' | awk '{print $1}'); do
    DISPLAY="$display" xwininfo -id "$id" 2>/dev/null |
      awk '/Absolute upper-left X/{x=$NF}/Absolute upper-left Y/{y=$NF}/Width:/{w=$NF}/Height:/{h=$NF}/Map State/{m=$NF}
           END{if (m=="IsViewable" && w>8 && h>8) {printf "%dx%d %d,%d\n", w-w%2, h-h%2, x, y; exit 0} exit 1}' &&
      return 0
  done
  return 1
}
# A picture of a window once it shows (under our own Xvfb or a desktop).
shoot() {
  local geometry
  [[ -n "$shots" && -n "$display" ]] && geometry="$(window_geometry "$1")" || return 1
  mkdir -p "$shots"
  ffmpeg -loglevel error -y -f x11grab -video_size "${geometry% *}" -i "$display+${geometry#* }" -frames:v 1 "$2" \
    >/dev/null 2>&1
}

main_shot="" download_shot="" done_at="" status=0
end=$((SECONDS + seconds)) hold_until=$((SECONDS + 60))
while ((SECONDS < end)); do
  if ! kill -0 "$client" 2>/dev/null; then echo "PLENKAPP ended by itself" >&2; status=1; break; fi
  # The download window shows only while its deliveries run, a few seconds: first.
  [[ -n "$download_shot" ]] || { shoot "PLENK Download" "$shots/e2e-download-window.png" && download_shot=1; } || true
  if [[ -n "$download_shot" ]] || ((SECONDS >= hold_until)); then release_hold; fi
  # The main window once logged in, before the download window (there is no
  # window manager to keep them apart) covers it.
  [[ -z "$main_shot" && -n "$display" ]] && grep -qs '"GetAgentConfiguration"' "$run/service-requests.jsonl" &&
    ! window_geometry "PLENK Download" >/dev/null && sleep 0.5 && { shoot "PLENK Manager - " "$shots/e2e-main-window.png" && main_shot=1; } || true
  if [[ -z "$done_at" ]] && python3 "$here/deliveries.py" done --work "$work"; then done_at=$SECONDS; fi
  # Every delivery has its outcome: the program stays in the tray a moment longer.
  if [[ -n "$done_at" ]] && ((SECONDS - done_at >= hold)); then break; fi
  if [[ -n "$download_shot" || -z "$display" ]]; then sleep 0.5; else sleep 0.1; fi
done
[[ -n "$done_at" ]] || echo "receiver_run.sh: time is up (${seconds}s) before every delivery had its outcome" >&2
cleanup

python3 "$here/deliveries.py" summary --work "$work"
echo "logs: $home/data/logs; service requests: $run/service-requests.jsonl"
if [[ -z "$done_at" ]]; then status=1; fi
exit "$status"
