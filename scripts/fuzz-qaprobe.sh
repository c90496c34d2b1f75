#!/usr/bin/env bash
# Builds qaprobe's reader and picture measures with clang, ASan and libFuzzer in build-fuzz/, seeds
# the corpus with small ffmpeg-made files and fuzzes for 60 s (FUZZ_SECONDS).
# Not part of CI.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh" fuzz_qaprobe_reader
corpus="$build/corpus/fuzz_qaprobe_reader"
mkdir -p "$corpus"
seed() { ffmpeg -nostdin -v error -y "$@"; }
video="testsrc2=size=32x24:rate=10:duration=0.5"
tone="sine=d=0.5"
seed -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libx264 -bf 2 -c:a aac "$corpus/seed.mp4"
seed -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg2video -c:a mp2 "$corpus/seed.ts"
seed -f lavfi -i "$video" -pix_fmt nv12 -c:v rawvideo "$corpus/seed-nv12.nut"
seed -f lavfi -i "$video" -pix_fmt yuv422p10le -c:v ffv1 "$corpus/seed-ffv1.mkv"
seed -f lavfi -i "$video" -vf format=yuv444p,crop=31:3,format=yuv420p -c:v ffv1 "$corpus/seed-low.mkv"
seed -f lavfi -i "$video" -c:v mpeg2video -flags +ilme+ildct -top 0 "$corpus/seed-interlaced.mpg"
seed -f lavfi -i "$tone" -c:a pcm_s24le "$corpus/seed.wav"
seed -f lavfi -i "$tone" -c:a libmp3lame "$corpus/seed.mp3"
echo "fuzz: fuzz_qaprobe_reader for ${seconds}s"
# Each input opens a reader whose thread and decoders run under ASan.
ASAN_OPTIONS=detect_leaks=1 "$build/bin/fuzz_qaprobe_reader" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 8

