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
  [ -n "$2" ] || { echo "web: --url wants the address the folder is served from" >&2; exit 2; }
  URL=${2%/}/
elif [ -n "$1" ]; then
  echo "web: unknown option '$1' (--url URL)" >&2
  exit 2
fi
command -v emcc >/dev/null 2>&1 || ./scripts/need.sh emscripten cmake
command -v ffmpeg >/dev/null 2>&1 || ./scripts/need.sh ffmpeg
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$(nproc)" >&2
SITE=build-web/site
# A leading slash or a scheme in the page would tie it to one host's root.
if grep -nE '(src|href|content)="(/|[a-z]+:)' "$SITE/index.html" >&2; then
  echo "web: $SITE/index.html names a file by an absolute address" >&2
  exit 1
fi
if [ -n "$URL" ]; then
  sed -i -e "s|<meta property=\"og:image\" content=\"preview.png\">|<meta property=\"og:url\" content=\"$URL\">\n<meta property=\"og:image\" content=\"${URL}preview.png\">|" "$SITE/index.html"
fi
echo "$(pwd)/$SITE/ ($(ls "$SITE" | wc -l) files, $(du -sh "$SITE" | cut -f1))"
