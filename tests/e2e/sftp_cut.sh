#!/usr/bin/env bash
# Cuts an SFTP upload mid-file: once a file below ROOT holds BYTES bytes,
# kills the processes of the sshd LISTENER that serve sessions (its
# descendants; the listener itself keeps accepting) and writes
# "<file> <the size it was left with> <killed pids>" to REPORT.
#
#   sftp_cut.sh ROOT LISTENER BYTES REPORT
set -euo pipefail
root="$1" listener="$2" bytes="$3" report="$4"

descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    descendants "$child"
    echo "$child"
  done
}

while kill -0 "$listener" 2>/dev/null; do
  file="$(find "$root" -type f -size "+$((bytes / 1024 - 1))k" -print -quit 2>/dev/null || true)"
  if [[ -n "$file" ]]; then
    # The deepest first: the process writing the file, then its monitor.
    pids="$(descendants "$listener" | tr '\n' ' ')"
    [[ -n "$pids" ]] && kill -KILL $pids 2>/dev/null || true
    for pid in $pids; do while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done; done
    # What the host holds once nothing writes any more.
    size="$(stat -c %s "$file")"
    printf '%s %s %s\n' "$file" "$size" "$pids" >"$report.tmp" && mv "$report.tmp" "$report"
    exit 0
  fi
  sleep 0.05
done
