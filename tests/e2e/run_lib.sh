# Shared by the receiver's and the sender's runs (sourced): process groups
# that are stopped on every way out, free loopback ports, and a CA made for
# the run. Expects $work (the work folder) and $run (its run/ folder).

# Stops a process group: TERM, then KILL after 5 s.
stop_group() {
  local pgid="$1"
  kill -TERM -- "-$pgid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 -- "-$pgid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$pgid" 2>/dev/null || true
}

# Where a process that outlived its time waits: every thread's stack, into
# FILE (when gdb is there), before it is stopped.
dump_stacks() {
  local pid="$1" out="$2"
  command -v gdb >/dev/null || return 0
  timeout 120 gdb -p "$pid" -batch -nx -ex "info threads" -ex "thread apply all bt" >"$out" 2>&1 || true
  echo "$(basename "$0"): the stacks of $pid are in $out" >&2
}

# A run killed hard leaves its groups listed in run/pgids: stop them, but
# only groups whose leader still names this work folder in its environment
# or, for servers that rewrite theirs (sshd), its command line: a pid may
# have been reused since.
stop_left_over_groups() {
  [[ -f "$run/pgids" ]] || return 0
  while read -r pgid; do
    if tr '\0' '\n' <"/proc/$pgid/environ" 2>/dev/null | grep -qxF "PLENK_RUN_WORK=$work" ||
      tr '\0' ' ' <"/proc/$pgid/cmdline" 2>/dev/null | grep -qF "$work/"; then
      stop_group "$pgid"
    fi
  done <"$run/pgids"
}

groups=()
cleanup() {
  local i
  for ((i = ${#groups[@]} - 1; i >= 0; i--)); do stop_group "${groups[i]}"; done
  groups=()
  rm -f "$run/pgids"
}
trap_cleanup() {
  trap cleanup EXIT
  trap 'cleanup; trap - INT; kill -INT $$' INT
  trap 'cleanup; trap - TERM; kill -TERM $$' TERM
}

# Starts "$@" in a new process group (its pid is the group's id), output to
# $1; the pid is left in $started.
start_group() {
  local log="$1"; shift
  # fd 9 (a run's lock) stays with the script: a left-over server must not hold it.
  setsid env PLENK_RUN_WORK="$work" "$@" >"$log" 2>&1 </dev/null 9>&- &
  started=$!
  groups+=("$started")
  echo "$started" >>"$run/pgids"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_listening() {
  local port="$1" what="$2"
  for _ in $(seq 100); do listening "$port" && return 0; kill -0 "$started" 2>/dev/null || break; sleep 0.1; done
  echo "$(basename "$0"): $what did not come up" >&2
  return 1
}
quiet() { "$@" </dev/null >/dev/null 2>&1 || { echo "$(basename "$0"): failed: $*" >&2; return 1; }; }

# A CA made for the run and a localhost certificate it signed, in $1; the
# CA also goes into the NSS store $2 that the program's web view trusts.
make_run_tls() {
  local tls="$1" nssdb="$2"
  mkdir -p "$tls" "$nssdb"
  quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Local Run CA" -keyout "$tls/ca.key" -out "$tls/ca.pem"
  quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" -keyout "$tls/server.key" -out "$tls/server.csr"
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/ext"
  quiet openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/ext" -out "$tls/server.pem"
  quiet certutil -N -d "sql:$nssdb" --empty-password
  quiet certutil -A -d "sql:$nssdb" -n LocalRunCA -t C,, -i "$tls/ca.pem"
}

# sshd chroots into its root: every folder on the way must be root's and
# writable by nobody else.
safe_for_chroot() {
  local p="$1"
  while :; do
    [[ "$(stat -c '%u %A' "$p")" =~ ^0\ .....-..-. ]] || return 1
    [[ "$p" == / ]] && return 0
    p="$(dirname "$p")"
  done
}

# Xvfb of our own when there is no display; sets $display (empty: none).
start_display() {
  display="${DISPLAY:-}"
  if [[ -z "$display" ]] && command -v Xvfb >/dev/null; then
    start_group "$run/xvfb.out" Xvfb -displayfd 1 -screen 0 1280x960x24 -nolisten tcp
    # The number comes on a line of its own; Xvfb's complaints (a display
    # taken by another run) share the file.
    local number=""
    for _ in $(seq 100); do
      number="$(grep -m1 -xE '[0-9]+' "$run/xvfb.out" 2>/dev/null || true)"
      [[ -n "$number" ]] && break
      sleep 0.1
    done
    display="${number:+:$number}"
  fi
}

# sshd for SFTP on a free loopback port (sets $sftp_port, $ssh_dir,
# $sftp_root, $sftp_start: the first folder named, where sessions start, and
# $sftp_listener: sshd's pid) serving an SFTP root holding the folders named
# in "$@"; the user's key ($ssh_dir/user_key) is protected by $key_phrase.
# As root sshd chroots into the root; as another user it serves only that
# user, without a chroot, and the session starts in the same folder.
start_sftp_host() {
  ssh_dir="$work/ssh"
  mkdir -p "$ssh_dir"
  local chroot="" start_dir
  if [[ $(id -u) -eq 0 ]]; then
    mkdir -p /run/sshd
    if safe_for_chroot "$work"; then sftp_root="$ssh_dir/root"; else sftp_root="/var/lib/plenk-run/$(echo "$work" | md5sum | cut -c1-12)"; fi
    chroot="ChrootDirectory $sftp_root"
  else
    sftp_root="$ssh_dir/root"
  fi
  rm -rf "$sftp_root" && mkdir -p "$sftp_root" && chmod 755 "$sftp_root"
  local folder
  for folder in "$@"; do mkdir -p "$sftp_root/$folder" && chmod 755 "$sftp_root/$folder"; done
  sftp_start="$sftp_root/${1:-}"
  if [[ -n "$chroot" ]]; then start_dir="/${1:-}"; else start_dir="$sftp_start"; fi
  echo "$sftp_root" >"$run/sftp-root"
  quiet ssh-keygen -q -t ed25519 -N '' -C host -f "$ssh_dir/host_key"
  quiet ssh-keygen -q -t ed25519 -N "$key_phrase" -C run-user -f "$ssh_dir/user_key"
  sftp_port="$(free_port)"
  cat >"$ssh_dir/sshd_config" <<CONF
Port $sftp_port
ListenAddress 127.0.0.1
HostKey $ssh_dir/host_key
PidFile none
UsePAM no
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthorizedKeysFile $ssh_dir/user_key.pub
StrictModes no
$chroot
ForceCommand internal-sftp -l INFO -d $start_dir
Subsystem sftp internal-sftp
LogLevel INFO
CONF
  start_group "$run/sshd.out" /usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config"
  sftp_listener=$started
  wait_listening "$sftp_port" sshd
}

# Starts nginx in $nginx_dir with the servers given on standard input (the
# inside of its http block), then waits for each port named in "$@".
start_nginx() {
  mkdir -p "$nginx_dir"
  {
    cat <<CONF
daemon off; master_process off; worker_processes 1;
pid $nginx_dir/nginx.pid; error_log $nginx_dir/error.log;
events { worker_connections 64; }
http {
  access_log $nginx_dir/access.log;
  client_body_temp_path $nginx_dir/body; proxy_temp_path $nginx_dir/proxy;
  fastcgi_temp_path $nginx_dir/fcgi; uwsgi_temp_path $nginx_dir/uwsgi; scgi_temp_path $nginx_dir/scgi;
CONF
    cat
    echo "}"
  } >"$nginx_dir/nginx.conf"
  start_group "$run/nginx.out" nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf"
  local port
  for port in "$@"; do wait_listening "$port" "nginx (port $port)" || return 1; done
}

# Sets the password KEY from standard input into HOME's settings file with
# plenk-settings. The program runs here without a session bus, so its
# passwords live in the settings file; the tool takes a password there only
# where it can see that no keyring holds it: it runs on a session bus of its
# own on which no Secret Service is or can be started.
set_password() {
  local home="$1" key="$2" bus="$run/no-keyring-bus"
  mkdir -p "$bus"
  printf '%s' "<busconfig><type>session</type><listen>unix:tmpdir=$bus</listen><auth>EXTERNAL</auth>" \
    '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' \
    '<allow own="*"/></policy></busconfig>' >"$bus/bus.conf"
  # The bus's own note that root may not raise its file limit is no failure.
  dbus-run-session --config-file="$bus/bus.conf" -- "$build/bin/plenk-settings" --home "$home" --set "$key" - \
    2> >(grep -v 'Failed to set fd limit' >&2) >/dev/null
}
