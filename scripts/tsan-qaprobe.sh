#!/usr/bin/env bash
# Builds qaprobe and its tests with ThreadSanitizer in build-tsan/ and runs
# the reader and course tests there. Not part of CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
bash "$root/scripts/deps.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
cmake --build "$build" -j "${PLENK_JOBS:-3}" --target qaprobe_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-qaprobe.supp" "$build/tests/qaprobe_tests" \
  --gtest_filter="${QAPROBE_TSAN_FILTER:-*Reader*:*PacketQueue*:*CheckCourse*:*CheckAudioLevels*:*IsValidFile*:*RegionScanners*:Chroma.*}"
