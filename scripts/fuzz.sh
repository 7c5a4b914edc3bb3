#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (seconds per target, default 30) from its seed corpus.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || MISSING="$MISSING $p"
done
if [ -n "$MISSING" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $MISSING >&2
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHOW386_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DSHOW386_WINDOW=OFF -DSHOW386_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets >&2
for t in build-fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t" | sed 's/^fuzz_//')
  mkdir -p "build-fuzz/corpus-$name"
  echo "fuzz: $name for ${SECONDS_EACH}s" >&2
  "$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "build-fuzz/corpus-$name" "fuzz/corpus/$name" 2>&1 |
    grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|crash' >&2 || true
  # libFuzzer exits non-zero when it finds a fault; run once more to get the status.
  "$t" -runs=0 "build-fuzz/corpus-$name" >/dev/null 2>&1
done
