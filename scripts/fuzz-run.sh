#!/usr/bin/env bash
# Builds the named libFuzzer targets with clang and ASan in build-fuzz/ and
# runs each for 60 s (FUZZ_SECONDS), keeping its corpus there. Not part of CI.
# Usage: scripts/fuzz-run.sh TARGET...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh" "$@"
for target in "$@"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 6
done
