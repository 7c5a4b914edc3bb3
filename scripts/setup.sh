#!/bin/sh
# Installs the Debian packages the build needs (when missing), then
# configures and builds into build/. Used by play.sh and test.sh.
set -e
cd "$(dirname "$0")/.."

PACKAGES="build-essential cmake pkg-config libgtest-dev libsdl2-dev libbenchmark-dev zlib1g-dev ffmpeg xvfb xauth xdotool"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing >&2
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >&2
