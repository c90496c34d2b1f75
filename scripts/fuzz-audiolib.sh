#!/usr/bin/env bash
# Builds the audio libraries with clang, ASan and libFuzzer in build-fuzz/ and
# runs each fuzz target for 60 s (FUZZ_SECONDS). Not part of CI.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh" fuzz_mp3checker fuzz_riff
for target in fuzz_mp3checker fuzz_riff; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 4
done
rm -f /tmp/plenk-fuzz-*  # the targets hand each input over as a file
