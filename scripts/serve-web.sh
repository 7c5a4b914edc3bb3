#!/bin/sh
# Serves the browser build on http://localhost:8386/ (builds it first if needed).
set -e
cd "$(dirname "$0")/.."
[ -f build-web/site/show386.wasm ] || ./scripts/web.sh
PORT=${1:-8386}
echo "serving on http://localhost:$PORT/ (Ctrl+C to stop)" >&2
cd build-web/site && exec python3 -m http.server "$PORT" --bind 127.0.0.1
