#!/bin/sh
# Makes the Debian package: the program and its manual page built in
# build-package/ (no tests) as the tests and benchmarks build it, optimised
# at -O2 like Debian's own packages, its debug information stripped by
# cpack, whose dependencies come from dpkg-shlibdeps. Prints the package's
# path.
#
#   package.sh [BUILD_DIR]   package from another build folder instead
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build-package}
./scripts/need.sh build-essential cmake pkg-config libsdl2-dev zlib1g-dev dpkg-dev file
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHOW386_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target show386 show386_man -j"$(nproc)" >&2
rm -f "$BUILD"/show386_*.deb
(cd "$BUILD" && cpack -G DEB >&2)
ls "$(pwd)/$BUILD"/show386_*.deb
