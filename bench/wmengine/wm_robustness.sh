#!/usr/bin/env bash
# Detection rate of the watermark after MP3 coding: for each seed, a fresh
# pink-noise and a fresh plucked-chord signal (60 s, sox without -R draws new
# noise every run) get a random 32-digit payload, go through
# `lame -b 128` / `-b 192` and `mpg123 -w`, and are detected again.
# Usage: bench/wmengine/wm_robustness.sh [build dir] [seeds]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}"
seeds="${2:-10}"
tool="$build/bin/qel-wm"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A hits=()
for seed in $(seq 1 "$seeds"); do
  for signal in pink music; do
    if [[ $signal == pink ]]; then
      sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 60 pinknoise vol 0.3
    else
      sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 0.25 pluck C3 pluck E3 pluck G3 \
        synth 0.25 pluck A3 pluck C4 pluck E4 repeat 239 vol 0.5
    fi
    payload=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
    "$tool" embed --payload "$payload" "$work/in.wav" "$work/marked.wav" >/dev/null
    for rate in 128 192; do
      lame --quiet -b "$rate" "$work/marked.wav" "$work/m.mp3"
      mpg123 -q -w "$work/decoded.wav" "$work/m.mp3"
      got=$("$tool" detect "$work/decoded.wav" || true)
      key="$signal-$rate"
      if [[ $got == "$payload" ]]; then
        hits[$key]=$(( ${hits[$key]:-0} + 1 ))
      else
        hits[$key]=${hits[$key]:-0}
        echo "seed $seed $signal ${rate} kbit/s: missed ($got)"
      fi
    done
  done
done
for key in pink-128 pink-192 music-128 music-192; do
  echo "$key: ${hits[$key]} of $seeds detected"
done
