#!/bin/sh
# AddressSanitizer + UndefinedBehaviorSanitizer build: the whole test suite
# (the key sweeps cut to a tenth, SHOW386_SWEEP_SCALE) and one whole show
# headless, which must finish with no report. The show's frames and sound
# must match those of the optimised build in build/ byte for byte.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$(nproc)" >&2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SHOW386_SWEEP_SCALE=${SHOW386_SWEEP_SCALE:-0.1}
# A real X window (the window tests under Xvfb) brings the display system's
# own libraries, which leave a few blocks behind at exit (the bus client, a
# driver that is unloaded before the leak check can name it): those tests
# run with every check but the leak check.
(cd build-asan && ctest --output-on-failure -j"$(nproc)" -E '^Window[.]' &&
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ctest --output-on-failure -j"$(nproc)" -R '^Window[.]')
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build-asan/show386 --headless --frame-hashes "$out/asan.hashes" --wav "$out/asan.wav" >/dev/null
./build/show386 --headless --frame-hashes "$out/release.hashes" --wav "$out/release.wav" >/dev/null
cmp "$out/asan.hashes" "$out/release.hashes"
cmp "$out/asan.wav" "$out/release.wav"
echo "sanitize: tests and a whole show ran clean; its frames and sound match the optimised build's" >&2
