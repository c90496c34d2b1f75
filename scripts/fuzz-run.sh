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
  log="$build/$target.log"
  # A clean run ends in its statistics; a failing one shows its report from
  # the first error line on (the cause stands above the stack) and ends the
  # script with its status.
  if "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${kept[@]}" >"$log" 2>&1; then
    tail -n 6 "$log"
  else
    status=$?
    first=$(grep -n -m1 -E '==[0-9]+==ERROR|runtime error|ERROR: libFuzzer' "$log" | cut -d: -f1 || true)
    if [[ -n "$first" ]]; then tail -n +"$first" "$log"; else tail -n 60 "$log"; fi
    echo "fuzz: $target failed with status $status (log: $log)"
    exit "$status"
  fi
done
