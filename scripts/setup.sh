#!/bin/sh
# Installs the Debian packages the build needs (when missing), then
# configures and builds into build/. Used by play.sh and test.sh.
#
#   setup.sh              everything: the program, the generators, the tests
#   setup.sh play [PKG]   only the program (and PKG too, when missing); an
#                         existing build/ keeps its configuration
set -e
cd "$(dirname "$0")/.."

MODE=all
PACKAGES="build-essential cmake pkg-config libgtest-dev libsdl2-dev libbenchmark-dev zlib1g-dev ffmpeg xvfb xauth xdotool"
# The install test reads the manual, checks the desktop entry, builds the package.
PACKAGES="$PACKAGES man-db groff-base desktop-file-utils dpkg-dev file"
if [ "$1" = play ]; then
  MODE=play
  shift
  PACKAGES="build-essential cmake pkg-config libsdl2-dev zlib1g-dev $*"
fi
./scripts/need.sh $PACKAGES

if [ "$MODE" = play ]; then
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHOW386_TESTS=OFF >/dev/null
  cmake --build build --target show386 -j"$(nproc)" >&2
  exit 0
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHOW386_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" >&2
