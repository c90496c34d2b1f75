#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/ and
# runs the test suite there, then builds the transfer, SFTP, settings, shell and
# widget tests with ThreadSanitizer in build-tsan/ and runs those. Not part of CI.
#   bash scripts/sanitize.sh          # both
#   bash scripts/sanitize.sh asan     # one of them (asan | tsan)
# Extra ctest arguments go in PLENK_CTEST_ARGS (e.g. "-R Settings").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${PLENK_JOBS:-3}"  # build and test jobs; the machine is shared
# Every test's time-out is this many times its plain build's: the longest
# sweeps run several times slower under a sanitizer on a busy machine.
timeout_factor="${PLENK_TIMEOUT_FACTOR:-5}"
which="${1:-all}"
bash "$root/scripts/deps.sh"

configure() {  # folder, sanitizer flags
  if [[ ! -f "$1/build.ninja" ]]; then
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="$2 -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_MODULE_LINKER_FLAGS="$2" \
      -DPLENK_TEST_TIMEOUT_FACTOR="$timeout_factor" >/dev/null
  elif ! grep -qx "PLENK_TEST_TIMEOUT_FACTOR:STRING=$timeout_factor" "$1/CMakeCache.txt"; then
    # A folder configured before, or with another factor: the tests' time-outs follow it.
    cmake "$1" -DPLENK_TEST_TIMEOUT_FACTOR="$timeout_factor" >/dev/null
  fi
}

# The run ends with one line: "sanitize: clean" when every test passed, or
# "sanitize: findings" with the failed tests (their reports are above).
# Tests left out, each for a reason outside our code, are named as the run starts.
status=0
failed=()
run_tests() {  # build folder, label, extra ctest arguments...
  local build="$1" name="$2"
  shift 2
  if ! ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout $((900 * timeout_factor)) "$@" \
    ${PLENK_CTEST_ARGS:-}; then
    status=1
    local list="$build/Testing/Temporary/LastTestsFailed.log"
    [[ -f "$list" ]] || { failed+=("$name: ctest ended without a list of failed tests"); return 0; }
    while read -r line; do failed+=("$name ${line#*:}"); done < "$list"
  fi
}

if [[ "$which" == all || "$which" == asan ]]; then
  build="$root/build-asan"
  configure "$build" "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
  cmake --build "$build" -j "$jobs"
  echo "sanitize: ASan leaves out the tests labelled heap-checker: they preload glibc's malloc checker," \
       "which puts it before the ASan runtime (\"ASan runtime does not come first\": the program aborts)."
  # Everything runs with ASan's defaults, leaks reported, except the tests
  # labelled ...-webview (they make web views) or xvfb (windows under Xvfb),
  # whose third-party parts are not sanitizer-built:
  # detect_leaks=0: Qt WebEngine's Chromium keeps its process-wide objects to the end.
  # new_delete_type_mismatch=0: Qt WebEngine frees objects with a sized delete
  #   of another size when a web view is destroyed.
  # strict_string_checks=0: libxkbcommon-x11 trips the strict check of the C
  #   string functions' arguments while the keyboard is set up, which aborts
  #   every program that opens a window under Xvfb at its start.
  # scripts/lsan.supp names the system libraries' own singletons for the rest.
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ASAN_OPTIONS="abort_on_error=1" LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
    run_tests "$build" asan -LE 'long|heap-checker|webview|xvfb'
  ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:new_delete_type_mismatch=0:strict_string_checks=0" \
    run_tests "$build" asan-webview -L 'webview|xvfb' -LE 'long|heap-checker'
fi
if [[ "$which" == all || "$which" == tsan ]]; then
  build="$root/build-tsan"
  configure "$build" "-fsanitize=thread"
  cmake --build "$build" -j "$jobs" --target logger plenk-settings PLENKAPP transfer_tests sftp_tests core_tests \
    shell_logic_tests shell_window_tests widgets_tests
  # ignore_noninstrumented_modules=1: Qt, Qt WebEngine's Chromium, libproxy and
  #   the other system libraries are not built with the sanitizer; their calls
  #   through its interceptors (memcpy, free, pthread) would report their own
  #   hand-offs, which go through futexes and atomics it cannot see.
  # scripts/tsan.supp says why each remaining suppression is there.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$root/scripts/tsan.supp" \
    run_tests "$build" tsan -LE long -L 'transfer|sftp|core|shell|widgets'
fi
if [[ "$status" == 0 ]]; then
  echo "sanitize: clean"
else
  echo "sanitize: findings in ${#failed[@]} test(s):"
  printf '  %s\n' "${failed[@]}"
fi
exit "$status"
