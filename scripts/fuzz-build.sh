# Sourced by the fuzz scripts: configures build-fuzz/ once (clang, ASan,
# libFuzzer) and builds the given targets there. Sets `build` and `seconds`.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
bash "$root/scripts/deps.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENK_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" >/dev/null
fi
cmake --build "$build" -j "${PLENK_JOBS:-3}" --target "$@"
