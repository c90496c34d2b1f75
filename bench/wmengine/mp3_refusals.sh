#!/usr/bin/env bash
# How many MP3s the watermark library refuses to mark: N fresh noise signals
# of 40 s (sox, a new random signal each), each encoded by lame (-b 128 by
# default) and marked through the library's driver qel-wm with a random
# 32-digit payload, then detected in the copy. Prints the refusals with their
# texts, the copies whose mark is not found, and the counts. Sources of
# refused files are kept in KEEP when it is given.
# Usage: bench/wmengine/mp3_refusals.sh [build dir] [files] [noise kind] [lame options] [keep dir]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}"
files="${2:-100}"
noise="${3:-pinknoise}"
lame_options="${4:--b 128}"
keep="${5:-}"
tool="$build/bin/qel-wm"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

refused=0
unread=0
for i in $(seq 1 "$files"); do
  sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 40 "$noise" vol 0.3
  # shellcheck disable=SC2086
  lame --quiet $lame_options "$work/in.wav" "$work/in.mp3"
  payload=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
  if ! err=$("$tool" embed --mp3 --payload "$payload" "$work/in.mp3" "$work/out.mp3" 2>&1 >/dev/null); then
    refused=$((refused + 1))
    echo "file $i refused ($payload): $err"
    if [[ -n $keep ]]; then mkdir -p "$keep" && cp "$work/in.wav" "$keep/refused-$i.wav"; fi
    continue
  fi
  if [[ $("$tool" detect --mp3 "$work/out.mp3" || true) != "$payload" ]]; then
    unread=$((unread + 1))
    echo "file $i: the mark is not found in the copy ($payload)"
  fi
done
echo "$noise, lame $lame_options: $refused of $files refused, $unread marked copies without their mark"
