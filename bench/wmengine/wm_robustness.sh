#!/usr/bin/env bash
# Detection rate of the watermark, through the library's driver qel-wm, over
# five signals made by sox (pink noise, tones, plucked music, speech-like
# bursts, quiet music) and six payloads: each signal is made fresh, marked
# (tones and speech are refused: the format cannot carry a mark in them at 16
# bits, and a refused copy counts as missed), and detected
#   - in excerpts of 25 s, 22 s and 20 s at ten random start positions each
#     (music and pink),
#   - after attacks on the whole marked file: untouched, lame -b 128 / -b 64 /
#     -b 32 decoded by mpg123, resampling to 48 kHz and back, -6 dB, pink
#     noise 30 dB below the signal, the first 7.3 s cut.
# Then UNMARKED fresh unmarked signals must give no payload; wm_attempts
# counts the decode attempts the detector makes on each, from which the rate
# of false payloads is estimated (an attempt passes the CRC by chance with
# about 3 in 65,536): no false payload in 1,000 files alone cannot show a
# rate below 1 in 10,000.
# Usage: bench/wmengine/wm_robustness.sh [build dir] [unmarked files]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}"
unmarked="${2:-1000}"
seconds=60
tool="$build/bin/qel-wm"
attempts_tool="$build/bin/wm_attempts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

signals=(pink tones music speech quiet)
payloads=(0123456789ABCDEF0123456789ABCDEF 5EC0FFEE0123456789ABCDEFDEADBEEF 00000000000000000000000000000001
  FEDCBA9876543210FEDCBA9876543210 A5A5A5A55A5A5A5A0F0F0F0FF0F0F0F0 31415926535897932384626433832795)

make_signal() {  # kind, seconds, output
  local f="-r 44100 -c 2 -b 16" d="$2"
  local quarters=$(awk "BEGIN{print int($d*4)-1}")
  case "$1" in
    pink) sox -n $f "$3" synth "$d" pinknoise vol 0.3 ;;
    tones) sox -n $f "$3" synth 0.5 sine 440 sine 660 synth 0.5 sine 523 sine 784 repeat "$(awk "BEGIN{print int($d)-1}")" vol 0.4 ;;
    music) sox -n $f "$3" synth 0.25 pluck C3 pluck E3 pluck G3 synth 0.25 pluck A3 pluck C4 pluck E4 \
      repeat "$quarters" vol 0.5 ;;
    speech)  # bursts of voiced noise with pauses, in the voice band
      sox -n $f "$3" synth 0.3 brownnoise synth 0.3 sine amod 6 pad 0 0.2 repeat "$(awk "BEGIN{print int($d/0.5)-1}")" \
        sinc 300-3400 vol 0.8 ;;
    quiet) sox -n $f "$3" synth 0.25 pluck C3 pluck E3 pluck G3 synth 0.25 pluck A3 pluck C4 pluck E4 \
      repeat "$quarters" vol 0.05 ;;
  esac
}

attack() {  # name, input, output
  case "$1" in
    none) cp "$2" "$3" ;;
    mp3-128 | mp3-64 | mp3-32) lame --quiet -b "${1#mp3-}" "$2" "$work/a.mp3" && mpg123 -q -w "$3" "$work/a.mp3" ;;
    resample) sox "$2" -r 48000 "$work/r.wav" && sox "$work/r.wav" -r 44100 "$3" ;;
    gain-6dB) sox "$2" "$3" gain -6 ;;
    noise-30dB)
      local rms nrms
      rms=$(sox "$2" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
      sox -n -r 44100 -c 2 -b 16 "$work/n.wav" synth "$(soxi -D "$2")" pinknoise
      nrms=$(sox "$work/n.wav" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
      sox "$work/n.wav" "$work/n2.wav" gain "$(awk "BEGIN{print $rms - 30 - ($nrms)}")"
      sox -m "$2" "$work/n2.wav" "$3" ;;
    cut-7.3s) sox "$2" "$3" trim 7.3 ;;
  esac
}

detected() {  # file, payload
  [[ $("$tool" detect "$1" || true) == "$2" ]]
}

attacks=(none mp3-128 mp3-64 mp3-32 resample gain-6dB noise-30dB cut-7.3s)
declare -A hits=() totals=()
count() {  # key, hit (0/1)
  totals[$1]=$((${totals[$1]:-0} + 1))
  hits[$1]=$((${hits[$1]:-0} + $2))
}
for signal in "${signals[@]}"; do
  for payload in "${payloads[@]}"; do
    make_signal "$signal" "$seconds" "$work/in.wav"
    marked=1
    if ! "$tool" embed --payload "$payload" "$work/in.wav" "$work/marked.wav" >/dev/null 2>&1; then
      marked=0
      cp "$work/in.wav" "$work/marked.wav"
    fi
    count "refused at embed" $((1 - marked))
    if [[ $marked == 1 && ($signal == tones || $signal == speech) ]]; then echo "$signal marked with $payload"; fi
    for a in "${attacks[@]}"; do
      attack "$a" "$work/marked.wav" "$work/attacked.wav"
      if detected "$work/attacked.wav" "$payload"; then count "$a" 1; else count "$a" 0; fi
    done
    if [[ $signal == music || $signal == pink ]]; then
      for length in 25 22 20; do
        for i in $(seq 0 9); do
          start=$(awk -v r=$RANDOM "BEGIN{print r / 32767 * ($seconds - $length - 0.1)}")
          sox "$work/marked.wav" "$work/excerpt.wav" trim "$start" "$length"
          if detected "$work/excerpt.wav" "$payload"; then count "$signal ${length} s excerpts" 1; else
            count "$signal ${length} s excerpts" 0
          fi
        done
      done
    fi
  done
done
for key in "refused at embed" "${attacks[@]}" "pink 25 s excerpts" "music 25 s excerpts" "pink 22 s excerpts" \
  "music 22 s excerpts" "pink 20 s excerpts" "music 20 s excerpts"; do
  printf '%-20s %4d of %4d\n' "$key" "${hits[$key]}" "${totals[$key]}"
done

false_hits=0
all_attempts=0
most_attempts=0
for i in $(seq 1 "$unmarked"); do
  # Made signals are the same each time: a random speed change varies them.
  make_signal "${signals[$((i % 5))]}" 30 "$work/u0.wav"
  sox "$work/u0.wav" "$work/u.wav" speed "$(awk -v r=$RANDOM 'BEGIN{print 0.8 + 0.4 * r / 32767}')" rate 44100
  read -r tries got < <("$attempts_tool" "$work/u.wav") || tries=0
  all_attempts=$((all_attempts + tries))
  ((tries > most_attempts)) && most_attempts=$tries
  if [[ $got =~ ^[0-9A-F]{32}$ ]]; then
    false_hits=$((false_hits + 1))
    echo "unmarked $i: $got"
  fi
done
echo "unmarked: $false_hits payloads in $unmarked files"
awk -v a="$all_attempts" -v n="$unmarked" -v m="$most_attempts" 'BEGIN{
  printf "decode attempts per unmarked 30 s file: %.3f on average, %d at most\n", a / n, m
  printf "expected false payloads: %.2g per file (%.3f attempts x 3 in 65,536)\n", a / n * 3 / 65536, a / n }'
