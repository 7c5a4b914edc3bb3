#!/bin/sh
# Builds the browser version into build-web/site/ with Debian's emscripten:
# a static folder (index.html, page.js, show386.js, show386.wasm, icon.png,
# preview.png) that any web host serves as it is, from any path, since
# every name in it is relative. Prints where it is and its size.
#
#   web.sh [--url URL]   URL: where the folder will be served from; link
#                        previews want the preview picture's full address
set -e
cd "$(dirname "$0")/.."
URL=""
if [ "$1" = --url ]; then
  URL=$2
  case "$URL" in
    http://?*|https://?*) ;;
    *) printf "web: --url wants the http:// or https:// address the folder is served from, got '%s'\n" "$URL" >&2; exit 2 ;;
  esac
  case "$URL" in
    *[\"\<\>\ \\]*) printf "web: --url: '%s' has a character an address cannot have there\n" "$URL" >&2; exit 2 ;;
  esac
elif [ -n "$1" ]; then
  printf "web: unknown option '%s' (--url URL)\n" "$1" >&2
  exit 2
fi
command -v emcc >/dev/null 2>&1 || ./scripts/need.sh emscripten cmake
command -v ffmpeg >/dev/null 2>&1 || ./scripts/need.sh ffmpeg
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DSHOW386_SITE_URL="$URL" >/dev/null
cmake --build build-web -j"${JOBS:-$(nproc)}" >&2
SITE=build-web/site
# A leading slash or a scheme in the page would tie it to one host's root
# (the link preview's address, asked for with --url, aside).
if grep -v 'property="og:' "$SITE/index.html" | grep -nE '(src|href|content)="(/|[a-z]+:)' >&2; then
  echo "web: $SITE/index.html names a file by an absolute address" >&2
  exit 1
fi
echo "$(pwd)/$SITE/ ($(ls "$SITE" | wc -l) files, $(du -sh "$SITE" | cut -f1))"
