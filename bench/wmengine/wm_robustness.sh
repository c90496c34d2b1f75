#!/usr/bin/env bash
# Detection rate of the watermark under common attacks, through the library's
# driver qel-wm. For each seed, sox makes fresh signals (pink noise, plucked
# chords, a chirp over brown noise, a sine melody with pauses; excerpts of
# EXCERPT seconds), each gets a random 32-digit payload and is detected again:
# untouched, after lame -b 128 / -b 64 and mpg123, after resampling to 48 kHz
# and back, at -6 dB, with pink noise 30 dB below the signal, and with its
# first 7.3 s cut. Then UNMARKED fresh unmarked signals must give no payload.
# Prints one line per attack with the rate of detection, and the false ones.
# Usage: bench/wmengine/wm_robustness.sh [build dir] [seeds] [unmarked]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}"
seeds="${2:-10}"
unmarked="${3:-100}"
excerpt="${EXCERPT:-30}"
tool="$build/bin/qel-wm"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_signal() {  # kind, output
  local f="-r 44100 -c 2 -b 16"
  case "$1" in
    pink) sox -n $f "$2" synth "$excerpt" pinknoise vol 0.3 ;;
    music)
      local reps=$(awk "BEGIN{print int($excerpt*4)-1}")
      sox -n $f "$2" synth 0.25 pluck C3 pluck E3 pluck G3 synth 0.25 pluck A3 pluck C4 pluck E4 \
        repeat "$reps" vol 0.5 ;;
    chirp) sox -n $f "$2" synth "$excerpt" sine 200:4000 brownnoise mix vol 0.4 ;;
    melody)  # tones with a short pause after each
      local reps=$(awk "BEGIN{print int($excerpt/0.6)}")
      sox -n $f "$2" synth 0.4 sawtooth 523 pad 0 0.2 repeat "$reps" vol 0.4 ;;
  esac
}

attack() {  # name, input, output
  case "$1" in
    none) cp "$2" "$3" ;;
    mp3-128) lame --quiet -b 128 "$2" "$work/a.mp3" && mpg123 -q -w "$3" "$work/a.mp3" ;;
    mp3-64) lame --quiet -b 64 "$2" "$work/a.mp3" && mpg123 -q -w "$3" "$work/a.mp3" ;;
    resample) sox "$2" -r 48000 "$work/r.wav" && sox "$work/r.wav" -r 44100 "$3" ;;
    gain-6dB) sox "$2" "$3" gain -6 ;;
    noise-30dB)
      local rms
      rms=$(sox "$2" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
      sox -n -r 44100 -c 2 -b 16 "$work/n.wav" synth "$(soxi -D "$2")" pinknoise
      local nrms
      nrms=$(sox "$work/n.wav" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
      sox "$work/n.wav" "$work/n2.wav" gain "$(awk "BEGIN{print $rms - 30 - ($nrms)}")"
      sox -m "$2" "$work/n2.wav" "$3" ;;
    cut-7.3s) sox "$2" "$3" trim 7.3 ;;
  esac
}

attacks=(none mp3-128 mp3-64 resample gain-6dB noise-30dB cut-7.3s)
declare -A hits=()
total=0
for seed in $(seq 1 "$seeds"); do
  for signal in pink music chirp melody; do
    make_signal "$signal" "$work/in.wav"
    payload=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
    if ! "$tool" embed --payload "$payload" "$work/in.wav" "$work/marked.wav" >/dev/null; then
      echo "seed $seed $signal: embedding refused"; cp "$work/in.wav" "$work/marked.wav"
    fi
    total=$((total + 1))
    for a in "${attacks[@]}"; do
      attack "$a" "$work/marked.wav" "$work/attacked.wav"
      got=$("$tool" detect "$work/attacked.wav" || true)
      if [[ $got == "$payload" ]]; then
        hits[$a]=$(( ${hits[$a]:-0} + 1 ))
      else
        hits[$a]=${hits[$a]:-0}
        echo "seed $seed $signal $a: missed ($got)"
      fi
    done
  done
done
for a in "${attacks[@]}"; do
  awk -v a="$a" -v h="${hits[$a]}" -v t="$total" 'BEGIN{printf "%-11s %3d of %3d detected (%.0f %%)\n", a, h, t, 100*h/t}'
done

false_hits=0
for i in $(seq 1 "$unmarked"); do
  kinds=(pink music chirp melody)
  make_signal "${kinds[$((i % 4))]}" "$work/u.wav"
  got=$("$tool" detect "$work/u.wav" || true)
  [[ $got == "no mark" ]] || { false_hits=$((false_hits + 1)); echo "unmarked $i: $got"; }
done
echo "unmarked: $false_hits payloads in $unmarked files"
