#!/bin/sh
# Builds the browser version and drives it in headless Chromium: the same
# frame hashes as the native build, a key skips, ESC ends.
set -e
cd "$(dirname "$0")/.."
missing=""
for p in emscripten chromium nodejs npm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "web-test: installing$missing" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing >&2
fi
[ -x build/show386 ] || ./scripts/setup.sh
./scripts/web.sh
(cd web/test && npm ci --no-audit --no-fund >&2)
node web/test/browser-test.mjs "$(pwd)/build/show386" "$(pwd)/build-web/site"
