#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/ and
# runs the test suite there, then builds the transfer, SFTP, settings and shell
# tests with ThreadSanitizer in build-tsan/ and runs those. Not part of CI.
#   bash scripts/sanitize.sh          # both
#   bash scripts/sanitize.sh asan     # one of them (asan | tsan)
# Extra ctest arguments go in PLENK_CTEST_ARGS (e.g. "-R Settings").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${PLENK_JOBS:-4}"
which="${1:-all}"
bash "$root/scripts/deps.sh"

configure() {  # folder, sanitizer flags
  if [[ ! -f "$1/build.ninja" ]]; then
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="$2 -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_MODULE_LINKER_FLAGS="$2" >/dev/null
  fi
}

status=0
if [[ "$which" == all || "$which" == asan ]]; then
  build="$root/build-asan"
  configure "$build" "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
  cmake --build "$build" -j "$jobs"
  # Leaks of the toolkits' process-wide singletons are not ours to report.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -LE long ${PLENK_CTEST_ARGS:-} || status=1
fi
if [[ "$which" == all || "$which" == tsan ]]; then
  build="$root/build-tsan"
  configure "$build" "-fsanitize=thread"
  cmake --build "$build" -j "$jobs" --target logger plenk-settings PLENKAPP transfer_tests sftp_tests core_tests \
    shell_logic_tests shell_window_tests
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -LE long \
    -L 'transfer|sftp|core|shell' ${PLENK_CTEST_ARGS:-} || status=1
fi
exit "$status"
