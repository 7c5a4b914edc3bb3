#!/bin/sh
# Builds the program if needed (only the program: no tests, no generators)
# and plays the show in a window; extra options pass on. With no display to
# open a window on, it writes the show to show.mp4 instead. Files named on
# the command line, show.mp4 and the window's captures go where you ran it
# from, as with the program itself.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$SDL_VIDEODRIVER" ]; then
  "$ROOT/scripts/setup.sh" play ffmpeg
  echo "play: no display here, so the show goes to show.mp4 instead" >&2
  exec "$ROOT/build/show386" --headless --video show.mp4 "$@"
fi
"$ROOT/scripts/setup.sh" play
exec "$ROOT/build/show386" "$@"
