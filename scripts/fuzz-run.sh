#!/usr/bin/env bash
# Builds the named libFuzzer targets with clang, ASan and UBSan in build-fuzz/
# and runs each for 60 s (FUZZ_SECONDS), keeping its corpus there and starting
# also from the reproducers kept in the repository (tests/**/fuzz/corpus/<target>).
# Not part of CI. Usage: scripts/fuzz-run.sh TARGET...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-build.sh" "$@"
for target in "$@"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  mapfile -t kept < <(find "$root/tests" -type d -path "*/fuzz/corpus/$target")
  echo "fuzz: $target for ${seconds}s"
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${kept[@]}" 2>&1 | tail -n 6
done
