#!/bin/sh
# Makes the Debian package: a release build of the program and its manual
# page in build-package/ (no tests), then cpack, whose dependencies come
# from dpkg-shlibdeps. Prints the package's path.
#
#   package.sh [BUILD_DIR]   package from another build folder instead
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build-package}
./scripts/need.sh build-essential cmake pkg-config libsdl2-dev zlib1g-dev dpkg-dev file
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSHOW386_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target show386 show386_man -j"$(nproc)" >&2
rm -f "$BUILD"/show386_*.deb
(cd "$BUILD" && cpack -G DEB >&2)
ls "$(pwd)/$BUILD"/show386_*.deb
