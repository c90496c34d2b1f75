#!/usr/bin/env bash
# Builds the named libFuzzer targets with clang and ASan in build-fuzz/ and
# runs each for 60 s (FUZZ_SECONDS), keeping its corpus there. Not part of CI.
# Usage: scripts/fuzz-run.sh TARGET...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
bash "$root/scripts/deps.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENK_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" >/dev/null
fi
cmake --build "$build" -j "${PLENK_JOBS:-3}" --target "$@"
for target in "$@"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 6
done
