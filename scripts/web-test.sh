#!/bin/sh
# Builds the browser version and drives it in headless Chromium: the same
# frame hashes as the native build, a key skips, ESC ends.
set -e
cd "$(dirname "$0")/.."
# Commands, not package names: Node.js and npm may come from elsewhere than
# Debian (and Debian's npm package then conflicts with them).
missing=""
command -v emcc >/dev/null 2>&1 || missing="$missing emscripten"
command -v chromium >/dev/null 2>&1 || missing="$missing chromium"
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "web-test: installing$missing" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing >&2
fi
[ -x build/show386 ] || ./scripts/setup.sh
./scripts/web.sh
(cd web/test && npm ci --no-audit --no-fund >&2)
node web/test/browser-test.mjs "$(pwd)/build/show386" "$(pwd)/build-web/site"
