#!/usr/bin/env bash
# Whole-program figures, run as a user would run the programs, and the song
# set beside two other module players on the same machine in the same run.
#
#   bench/whole_program.sh [BUILD_DIR] [> table.md]
#
# BUILD_DIR (default build-bench) must hold show386 and song_render, i.e. a
# build configured with -DSHOW386_BENCH=ON. The peers are the Debian packages
# openmpt123 and xmp; a missing one is reported as such. Everything runs on
# one core (taskset) when taskset is there. REPEAT (default 5) runs of each
# timed command; the best wall time and the best CPU time are kept.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
bin=$build/show386
song_render=$build/song_render
repeat=${REPEAT:-5}
core=${CORE:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in "$bin" "$song_render"; do
  [[ -x $f ]] || { echo "missing $f (configure with -DSHOW386_BENCH=ON and build)" >&2; exit 2; }
done
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$core")

# best_of COMMAND...: runs it $repeat times; sets wall and cpu (seconds,
# best of the runs; cpu is user + system of the command and its children).
best_of() {
  wall=999999 cpu=999999
  local i t0 t1 w c
  for ((i = 0; i < repeat; i++)); do
    t0=$(date +%s%N)
    { TIMEFORMAT='%3U %3S'; time "${pin[@]}" "$@" >/dev/null 2>"$work/stderr"; } 2>"$work/times" ||
      { cat "$work/stderr" >&2; return 1; }
    t1=$(date +%s%N)
    w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    c=$(awk '{ printf "%.3f", $1 + $2 }' "$work/times")
    wall=$(awk -v x="$w" -v y="$wall" 'BEGIN { print (x < y ? x : y) }')
    cpu=$(awk -v x="$c" -v y="$cpu" 'BEGIN { print (x < y ? x : y) }')
  done
}

# peak_kib COMMAND...: maximum resident set size of one run.
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  cat "$work/rss"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f", a / b; else print "-" }'; }

# wav_seconds FILE: length of the audio in a RIFF WAVE file, from its fmt
# and data chunks.
wav_seconds() {
  local f=$1 size off id len rate=0 align=0 data=0
  size=$(stat -c %s "$f")
  u32() { od -An -t u4 -j "$1" -N 4 "$f" | tr -d ' '; }
  u16() { od -An -t u2 -j "$1" -N 2 "$f" | tr -d ' '; }
  off=12
  while ((off + 8 <= size)); do
    id=$(dd if="$f" bs=1 skip="$off" count=4 2>/dev/null)
    len=$(u32 $((off + 4)))
    if [[ $id == "fmt " ]]; then rate=$(u32 $((off + 12))); align=$(u16 $((off + 20))); fi
    if [[ $id == data ]]; then data=$len; break; fi
    off=$((off + 8 + len + (len & 1)))
  done
  awk -v d="$data" -v r="$rate" -v a="$align" 'BEGIN { if (r > 0 && a > 0) printf "%.3f", d / a / r; else print 0 }'
}

row() { printf '| %s | %s | %s | %s |\n' "$@"; }

# The show's length in virtual seconds: the time of its exit to DOS.
"$bin" --headless --trace "$work/trace.jsonl" >/dev/null
virtual=$(grep '"event":"exit"' "$work/trace.jsonl" | sed 's/.*"t":\([0-9.]*\).*/\1/')

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores; ${pin:+one core (taskset -c $core); }best of $repeat runs."
echo "Binary: $bin ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?'))."
echo
echo "| figure | measured | goal | command |"
echo "| --- | --- | --- | --- |"

best_of "$bin" --headless
row "whole show headless, with sound (${virtual} s virtual)" "$wall s wall, $cpu s CPU: **$(ratio "$virtual" "$wall")x** real time" ">= 300x" "show386 --headless"
headless_wall=$wall
best_of "$bin" --headless --no-sound
row "whole show headless, no sound card in use" "$wall s wall: **$(ratio "$virtual" "$wall")x**" "" "show386 --headless --no-sound"
best_of "$bin" --headless --wav "$work/show.wav"
row "whole show headless to WAV" "$wall s wall: **$(ratio "$virtual" "$wall")x**" "" "show386 --headless --wav show.wav"
best_of "$bin" --headless --frame-hashes "$work/hashes.txt"
row "whole show headless with frame hashes" "$wall s wall: **$(ratio "$virtual" "$wall")x**" "" "show386 --headless --frame-hashes h.txt"

if "$bin" --help | grep -q -- '--video'; then
  # The encoder is ffmpeg's, on every core it wants, as a user runs it:
  # no pinning, and one run (it is long).
  saved_pin=("${pin[@]}") saved_repeat=$repeat
  pin=() repeat=1
  if best_of "$bin" --headless --video "$work/show.mp4"; then
    row "whole show to video (H.264 + AAC; ffmpeg on all cores, one run)" "$wall s wall, $cpu s CPU (all processes): **$(ratio "$virtual" "$wall")x**" "well above 1x" "show386 --headless --video show.mp4"
  else
    row "whole show to video" "failed (ffmpeg missing?)" "well above 1x" "show386 --headless --video show.mp4"
  fi
  pin=("${saved_pin[@]}") repeat=$saved_repeat
else
  row "whole show to video" "not offered by this build (--help lists no --video)" "well above 1x" "-"
fi

best_of "$bin" --headless --until 0.54 --png-at 0.53:"$work/first.png"
row "start-up to the first picture (0.5 s of DOS prompt, set-up, first refresh of the show, PNG written)" "$wall s wall" "" "show386 --headless --until 0.54 --png-at 0.53:first.png"

row "peak memory, headless" "$(( $(peak_kib "$bin" --headless) / 1024 )) MiB" "< 64 MiB" "/usr/bin/time -f %M show386 --headless"
row "peak memory, headless with frame hashes and WAV" "$(( $(peak_kib "$bin" --headless --frame-hashes "$work/h2.txt" --wav "$work/s2.wav") / 1024 )) MiB" "" "/usr/bin/time -f %M show386 --headless --frame-hashes h.txt --wav s.wav"

# The window, paced to the wall clock or to the (dummy) audio device: CPU
# seconds over wall seconds while 20 virtual seconds play.
if SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 "$bin" --until 0.6 >/dev/null 2>"$work/win.err"; then
  t0=$(date +%s%N)
  { TIMEFORMAT='%3U %3S'; time SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "${pin[@]}" "$bin" --until 20 >/dev/null 2>&1; } 2>"$work/times"
  t1=$(date +%s%N)
  w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  c=$(awk '{ printf "%.3f", $1 + $2 }' "$work/times")
  row "window playing (SDL dummy video and audio), 20 s virtual" "$c s CPU in $w s wall: **$(awk -v c="$c" -v w="$w" 'BEGIN { printf "%.2f", 100 * c / w }') %** of one core" "< 5 %" "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy show386 --until 20"
else
  row "window playing" "no window in this build ($(head -c 80 "$work/win.err"))" "< 5 %" "-"
fi
echo

# ---- the song beside other module players -------------------------------------
module=$work/song.mod
cp "$here/assets/song.bin" "$module"
echo "The embedded song (assets/song.bin, $(stat -c %s "$module") bytes, as a .mod file) rendered to a WAV file;"
echo "speed is seconds of audio per CPU second (user + system), best of $repeat runs."
echo
echo "| player | interpolation, output | audio | CPU | audio s per CPU s | ours ahead by | command |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
best_of "$song_render" "$module" "$work/ours.wav"
ours_audio=$(wav_seconds "$work/ours.wav")
ours=$(awk -v a="$ours_audio" -v c="$cpu" 'BEGIN { printf "%.0f", a / c }')
printf '| show386 (replay engine + GF1 on the virtual PC) | linear, 16-bit | %s s | %s s | **%s** | - | song_render song.mod out.wav |\n' "$ours_audio" "$cpu" "$ours"

peer() {
  local name=$1 how=$2 out=$3
  shift 3
  if ! command -v "$1" >/dev/null; then
    printf '| %s | %s | - | - | not installed | - | %s |\n' "$name" "$how" "$*"
    return
  fi
  best_of "$@"
  local audio speed
  audio=$(wav_seconds "$out")
  speed=$(awk -v a="$audio" -v c="$cpu" 'BEGIN { printf "%.0f", a / c }')
  printf '| %s | %s | %s s | %s s | %s | %sx | %s |\n' "$name" "$how" "$audio" "$cpu" "$speed" \
    "$(awk -v o="$ours" -v s="$speed" 'BEGIN { printf "%.2f", o / s }')" "${*/$work\//}"
}
peer openmpt123 "8-tap (default), 32-bit float" "$module.wav" \
  openmpt123 --batch --quiet --render --force --samplerate 44100 "$module"
peer openmpt123 "2-tap (linear), 16-bit" "$module.wav" \
  openmpt123 --batch --quiet --render --force --samplerate 44100 --filter 2 --no-float "$module"
peer xmp "spline (default), 16-bit" "$work/xmp.wav" \
  xmp --norc --nocmd --quiet -f 44100 -o "$work/xmp.wav" "$module"
peer xmp "linear, 16-bit" "$work/xmp.wav" \
  xmp --norc --nocmd --quiet -f 44100 -i linear -o "$work/xmp.wav" "$module"
echo
echo "Headless wall time per virtual second: $(awk -v w="$headless_wall" -v v="$virtual" 'BEGIN { printf "%.2f ms", 1000 * w / v }')."
