#!/bin/sh
# Builds the show if needed and plays it in a window (extra options pass on).
# With no display to open a window on, it writes the show to show.mp4.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$SDL_VIDEODRIVER" ]; then
  echo "play: no display here, so the show goes to show.mp4 instead" >&2
  exec ./build/show386 --headless --video show.mp4 "$@"
fi
exec ./build/show386 "$@"
