#!/bin/sh
# Builds the browser version into build-web/site/ (index.html, page.js,
# show386.js, show386.wasm) with Debian's emscripten.
set -e
cd "$(dirname "$0")/.."
if ! command -v emcc >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "web: installing emscripten" >&2
  $SUDO apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q emscripten cmake >&2
fi
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$(nproc)" >&2
echo "web: build-web/site/ is ready ($(du -sh build-web/site | cut -f1))" >&2
