#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (seconds per target, default 30) from its seed corpus. Fails when a target
# finds a fault; the input that shows it is kept in build-fuzz/artifacts-NAME/.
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
# clang is stricter than gcc about constexpr functions that read ordinary
# tables; that is no fault the fuzzers look for. Undefined behaviour stops
# the target at once, so that it counts as a finding.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHOW386_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DSHOW386_WINDOW=OFF -DSHOW386_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target fuzz_targets >&2
failed=""
for t in build-fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t" | sed 's/^fuzz_//')
  mkdir -p "build-fuzz/corpus-$name" "build-fuzz/artifacts-$name"
  echo "fuzz: $name for ${SECONDS_EACH}s" >&2
  status=0
  "$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts-$name/" \
    "build-fuzz/corpus-$name" "fuzz/corpus/$name" >"build-fuzz/log-$name.txt" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|stat::new_units_added|ERROR|SUMMARY|deadly signal' \
    "build-fuzz/log-$name.txt" >&2 || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name found a fault (status $status): $(ls "build-fuzz/artifacts-$name")" >&2
    failed="$failed $name"
  fi
done
[ -z "$failed" ] || { echo "fuzz: faults in$failed" >&2; exit 1; }
echo "fuzz: no findings" >&2
