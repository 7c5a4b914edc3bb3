#!/bin/sh
# Valgrind memcheck over a short headless show (virtual seconds, default 5)
# with every output written, from the build in build/. Fails on any error or
# leak valgrind reports.
set -e
cd "$(dirname "$0")/.."
UNTIL=${1:-5}
if ! command -v valgrind >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q valgrind >&2
fi
[ -x build/show386 ] || ./scripts/setup.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet \
  ./build/show386 --headless --until "$UNTIL" --key 2.5:space --frame-hashes "$out/h" --trace "$out/t.jsonl" \
  --wav "$out/s.wav" --png-at 1.5:"$out/p.png" >/dev/null
echo "valgrind: a show of ${UNTIL}s ran clean" >&2
