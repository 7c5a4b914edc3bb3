#!/bin/sh
# Builds the show if needed and plays it in a window (extra options pass on).
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./build/show386 "$@"
