# The accelerated routes of the sender's run (sourced by sender_run.sh after
# run_lib.sh): "aspera" (a release sent to the run's sshd), with --faults
# "aspera-cut" (its SFTP session killed mid-file) followed by the next start
# of the program in the same home ("aspera-resume"). Expects the variables of
# sender_run.sh ($work, $run, $build, $here, $shots, $seconds, $sftp_port,
# $sftp_start, $sftp_listener, client_env, control, next_start_run).

# The rate the program's pacer holds on the accelerated routes (kbit/s):
# about 5 MB/s, so the sample WAV is under way for a few seconds.
aspera_rate=40000

is_aspera_route() { [[ "$1" == aspera || "$1" == aspera-cut ]]; }

# Before a route: the service checks accelerated commits against the SFTP
# tree only while an accelerated route runs.
aspera_route_setup() {
  local route="$1" home="$2"
  if is_aspera_route "$route" && [[ -n "$sftp_port" ]]; then
    printf '{"root": "%s"}\n' "$sftp_start" | control aspera
    "$build/bin/plenk-settings" --home "$home" --set uploadAccelSpeed "$aspera_rate" >/dev/null
  else
    echo '{"root": null}' | control aspera
  fi
}

# A browser of our own first on PATH for the program: it keeps each address
# it is given, one per line, in $rdir/browser-opened (and opens nothing).
# The program hands over a private page that forwards to the address: the
# address kept is the one the page forwards to.
add_recording_browser() {
  local rdir="$1"
  mkdir -p "$rdir/browser"
  cat >"$rdir/browser/xdg-open" <<SCRIPT
#!/bin/sh
if [ -f "\$1" ]; then
  sed -n 's/.*http-equiv="refresh" content="0;url=\([^"]*\)".*/\1/p' "\$1" | sed 's/&amp;/\&/g' >>'$rdir/browser-opened'
else
  printf '%s\n' "\$*" >>'$rdir/browser-opened'
fi
SCRIPT
  chmod 755 "$rdir/browser/xdg-open"
  client_env+=(PATH="$rdir/browser:$PATH" SENDER_BROWSER_RECORD="$rdir/browser-opened")
}

# The cut of "aspera-cut": once the first file on the SFTP host holds 4 MiB,
# the sshd processes serving that session are killed (the listener stays).
aspera_cut_arm() {
  local rdir="$1"
  aspera_cut=""
  [[ -n "$sftp_port" ]] || return 0
  start_group "$rdir/sftp-cut.out" bash "$here/sftp_cut.sh" "$sftp_start" "$sftp_listener" 4194304 "$rdir/sftp-cut"
  aspera_cut=$started
}


# After a route's driver: the cut's resume, then the SFTP tree moves into
# the route's folder (sftp/<token>/<guid>/<guid>.<format>).
aspera_after_driver() {
  local route="$1" rdir="$2"
  is_aspera_route "$route" && [[ -n "$sftp_port" ]] || return 0
  if [[ "$route" == aspera-cut ]]; then
    [[ -n "${aspera_cut:-}" ]] && stop_group "$aspera_cut"
    next_start_run "$rdir" aspera-resume resume
  fi
  mkdir -p "$rdir/sftp"
  find "$sftp_start" -mindepth 1 -maxdepth 1 -exec mv -t "$rdir/sftp" {} +
}
