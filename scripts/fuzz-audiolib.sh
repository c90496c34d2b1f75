#!/usr/bin/env bash
# Builds the audio libraries with clang, ASan, UBSan and libFuzzer in build-fuzz/ and
# runs each fuzz target for 60 s (FUZZ_SECONDS), starting from the kept
# corpus in tests/audiolib/fuzz/corpus/<target>. Not part of CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
bash "$root/scripts/deps.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENK_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" >/dev/null
fi
cmake --build "$build" -j "${PLENK_JOBS:-3}" --target fuzz_mp3checker fuzz_riff
# The targets hand each input over as a file: in a folder of our own, removed at the end.
TMPDIR="$(mktemp -d)"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
for target in fuzz_mp3checker fuzz_riff; do
  corpus="$build/corpus/$target"
  kept="$root/tests/audiolib/fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  seeds=()
  [[ -d "$kept" ]] && seeds=("$kept")
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 4
done
