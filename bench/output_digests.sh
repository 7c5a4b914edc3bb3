#!/usr/bin/env bash
# Runs the whole show headless under a few key schedules and prints one
# digest line per output (frame hashes and WAV). An optimisation must leave
# every line the same: run this with the binary before and after and diff.
#   bench/output_digests.sh BUILD/show386 > before.txt
set -euo pipefail
bin=${1:?usage: output_digests.sh path/to/show386}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

schedules=(
  ""
  "--no-sound"
  "--key 3:space --key 20:a --key 40:enter --key 75:space --key 95:b --key 110:space --key 125:tab"
  "--key 0.6:space --key 0.7:space --key 0.8:space --key 1:space --key 1.2:space"
  "--key 50:esc"
  "--key 100.25:x --key 131:esc"
)
i=0
for s in "${schedules[@]}"; do
  # shellcheck disable=SC2086
  "$bin" --headless $s --frame-hashes "$work/h$i.txt" --wav "$work/a$i.wav" >"$work/o$i.txt"
  printf '%-96s hashes %s wav %s console %s\n' "[${s:-default}]" \
    "$(sha256sum <"$work/h$i.txt" | cut -c1-16)" \
    "$(sha256sum <"$work/a$i.wav" | cut -c1-16)" \
    "$(sha256sum <"$work/o$i.txt" | cut -c1-16)"
  i=$((i + 1))
done
# The same schedules with nothing taking the card's sound (it may skip the
# mix then): the pictures and the trace must not notice.
i=0
for s in "${schedules[@]}"; do
  # shellcheck disable=SC2086
  "$bin" --headless $s --frame-hashes "$work/u$i.txt" --trace "$work/t$i.jsonl" >/dev/null
  printf '%-96s unheard hashes %s trace %s\n' "[${s:-default}]" \
    "$(sha256sum <"$work/u$i.txt" | cut -c1-16)" \
    "$(sha256sum <"$work/t$i.jsonl" | cut -c1-16)"
  i=$((i + 1))
done
