#!/usr/bin/env bash
# Whole-program figures, run as a user would run the programs, and the song
# set beside two other module players on the same machine in the same run.
#
#   bench/whole_program.sh [BUILD_DIR] [> table.md]
#   BEFORE=old/show386 PAGE=docs/performance.md bench/whole_program.sh build
#
# BEFORE names an earlier show386 to measure beside this one (the "before"
# column of the show's rows). PAGE names a page whose text between the
# lines "<!-- whole_program.sh -->" and "<!-- end whole_program.sh -->" is
# replaced by the tables (nothing else of the page changes); without it the
# tables go to standard output. The browser row needs node, chromium,
# web/test's playwright-core (npm ci there) and a browser build (WEB_SITE,
# default build-web/site).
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
before=${BEFORE:-}
page=${PAGE:-}
site=${WEB_SITE:-$here/build-web/site}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -z $before || -x $before ]] || { echo "BEFORE: $before is not an executable" >&2; exit 2; }
[[ -z $page || -f $page ]] || { echo "PAGE: $page does not exist" >&2; exit 2; }
if [[ -n $page ]] && ! grep -q '^<!-- whole_program.sh -->$' "$page"; then
  echo "PAGE: $page has no line <!-- whole_program.sh --> to put the tables after" >&2
  exit 2
fi
# The tables are gathered here and printed or put into the page at the end.
exec 3>&1 >"$work/tables.md"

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

# show_row NAME GOAL SHOWN-COMMAND ARGS...: the show's binary with ARGS,
# best of $repeat, beside the BEFORE binary when there is one; sets wall.
show_row() {
  local name=$1 goal=$2 shown=$3 after_wall after_cpu was=""
  shift 3
  best_of "$bin" "$@"
  after_wall=$wall after_cpu=$cpu
  if [[ -n $before ]]; then
    best_of "$before" "$@"
    was="$wall s: $(ratio "$virtual" "$wall")x -> "
  fi
  wall=$after_wall cpu=$after_cpu
  row "$name" "$was$wall s wall, $cpu s CPU: **$(ratio "$virtual" "$wall")x** real time" "$goal" "$shown"
}

# The show's length in virtual seconds: the time of its exit to DOS.
"$bin" --headless --trace "$work/trace.jsonl" >/dev/null
virtual=$(grep '"event":"exit"' "$work/trace.jsonl" | sed 's/.*"t":\([0-9.]*\).*/\1/')

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores; ${pin:+one core (taskset -c $core); }best of $repeat runs."
echo "Binary: $bin ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?'))."
[[ -n $before ]] && echo "Before: $before (figures before the arrow)."
echo
echo "| figure | measured | goal | command |"
echo "| --- | --- | --- | --- |"

show_row "whole show headless, with sound (${virtual} s virtual)" ">= 1000x" "show386 --headless" --headless
headless_wall=$wall
show_row "whole show headless, no sound card in use" "" "show386 --headless --no-sound" --headless --no-sound
show_row "whole show headless to WAV" "" "show386 --headless --wav show.wav" --headless --wav "$work/show.wav"
show_row "whole show headless with frame hashes, one core (the run hashes every refresh)" "within 1.3x of headless" \
  "taskset -c $core show386 --headless --frame-hashes h.txt" --headless --frame-hashes "$work/hashes.txt"
# On every core the run forks copies of itself that hash pieces of it; the
# figure beside the plain run on every core too, in the same rounds.
saved_pin=("${pin[@]}")
pin=()
best_of "$bin" --headless
plain_all=$wall
was=""
if [[ -n $before ]]; then
  best_of "$before" --headless --frame-hashes "$work/hashes.txt"
  was="$wall s -> "
fi
best_of "$bin" --headless --frame-hashes "$work/hashes.txt"
row "whole show headless with frame hashes, $(nproc) cores (pieces hashed by copies of the run)" \
  "$was$wall s wall, $cpu s CPU (all processes): **$(awk -v a="$wall" -v b="$plain_all" 'BEGIN { printf "%.2f", a / b }')x** the plain run ($plain_all s on the same cores)" \
  "within 1.3x of headless" "show386 --headless --frame-hashes h.txt"
pin=("${saved_pin[@]}")

if "$bin" --help | grep -q -- '--video'; then
  # The encoder is ffmpeg's, on every core it wants, as a user runs it:
  # no pinning, and one run (it is long).
  saved_pin=("${pin[@]}") saved_repeat=$repeat
  pin=() repeat=1
  # Quality: the mean SSIM against the frames the encoder was given (kept
  # losslessly by bench/video_ssim.sh); length and size from ffprobe.
  ssim_ref=$work/reference.mkv
  "$here/bench/video_ssim.sh" reference "$bin" "$ssim_ref" || ssim_ref=""
  video_figures() {
    local f=$1 d s q="-"
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    s=$(stat -c %s "$f")
    [[ -n $ssim_ref ]] && { q=$("$here/bench/video_ssim.sh" ssim "$f" "$ssim_ref") || q="not measured (the comparison failed)"; }
    printf 'SSIM %s, %.3f s long, %.1f MB' "$q" "$d" "$(awk -v s="$s" 'BEGIN { print s / 1e6 }')"
  }
  was=""
  if [[ -n $before ]] && best_of "$before" --headless --video "$work/before.mp4"; then
    was="$wall s ($(ratio "$virtual" "$wall")x; $(video_figures "$work/before.mp4")) -> "
  fi
  if best_of "$bin" --headless --video "$work/show.mp4"; then
    row "whole show to video (H.264 + AAC, $(nproc) cores, one run)" "$was$wall s wall, $cpu s CPU (all processes): **$(ratio "$virtual" "$wall")x**; $(video_figures "$work/show.mp4")" ">= 20x, SSIM within 0.001" "show386 --headless --video show.mp4"
  else
    row "whole show to video" "failed (ffmpeg missing?)" ">= 20x" "show386 --headless --video show.mp4"
  fi
  pin=("${saved_pin[@]}") repeat=$saved_repeat
else
  row "whole show to video" "not offered by this build (--help lists no --video)" "well above 1x" "-"
fi

best_of "$bin" --headless --until 0.54 --png-at 0.53:"$work/first.png"
first=$wall
if [[ -n $before ]]; then best_of "$before" --headless --until 0.54 --png-at 0.53:"$work/first.png"; first="$wall s -> $first"; fi
row "start-up to the first picture (0.5 s of DOS prompt, set-up, first refresh of the show, PNG written)" "$first s wall" "" "show386 --headless --until 0.54 --png-at 0.53:first.png"

# Ten PNG files of effect D's frames (640 x 480) at the end of a short run:
# the PNG writing is the difference from the same run without them.
pngs=()
for k in 0 1 2 3 4 5 6 7 8 9; do pngs+=(--png-at "75.$k:$work/p$k.png"); done
png_ms() {
  best_of "$1" --headless --until 75.95
  local plain=$wall
  best_of "$1" --headless --until 75.95 "${pngs[@]}"
  awk -v a="$wall" -v b="$plain" 'BEGIN { printf "%.2f", (a - b) * 100 }'
}
png=$(png_ms "$bin") was=""
[[ -n $before ]] && was="$(png_ms "$before") ms -> "
row "a PNG file of a show picture (640 x 480, from ten in one run)" "$was**$png ms**" "5x faster" "show386 --headless --png-at 75.0:p0.png ..."

# The browser build, unpaced, in headless Chromium.
if command -v node >/dev/null && [[ -f $site/show386.wasm && -d $here/web/test/node_modules/playwright-core ]]; then
  web=$(REPEAT=$repeat node "$here/bench/web_unpaced.mjs" "$site" 2>"$work/web.err") || web=""
  if [[ -n $web ]]; then
    row "whole show in the browser, unpaced (headless Chromium)" "$web s wall: **$(awk -v w="$web" -v n="$headless_wall" 'BEGIN { printf "%.1f", w / n }')x** the native headless run" "within 2x of native" "node bench/web_unpaced.mjs build-web/site"
  else
    row "whole show in the browser" "failed: $(head -c 80 "$work/web.err")" "within 2x of native" "node bench/web_unpaced.mjs build-web/site"
  fi
  # The paced page playing: CPU of the browser's processes over 20 s.
  if node "$here/bench/web_playing.mjs" "$site" 20 >"$work/playing.txt" 2>"$work/playing.err"; then
    r=$(sed -n 's/^renderer: .*, \([0-9.]*\) % of one core.*/\1/p' "$work/playing.txt")
    a=$(sed -n 's/^all: .*: \([0-9.]*\) % of one core.*/\1/p' "$work/playing.txt")
    row "browser playing (headless Chromium, software compositing), 20 s" "renderer **$r %** of one core; all of the browser's processes $a %" "< 10 %" "node bench/web_playing.mjs build-web/site 20"
  else
    row "browser playing" "failed: $(head -c 80 "$work/playing.err")" "< 10 %" "node bench/web_playing.mjs build-web/site 20"
  fi
else
  row "whole show in the browser" "not measured (no node, browser build or playwright-core)" "within 2x of native" "node bench/web_unpaced.mjs build-web/site"
fi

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

exec >&3
if [[ -z $page ]]; then
  cat "$work/tables.md"
else
  # The tables replace what lies between the two marker lines; the rest of
  # the page stays as it is. Written beside the page, then renamed onto it.
  awk -v tables="$work/tables.md" '
    $0 == "<!-- whole_program.sh -->" { print; while ((getline l < tables) > 0) print l; skip = 1; next }
    $0 == "<!-- end whole_program.sh -->" { skip = 0 }
    !skip { print }' "$page" >"$page.tmp" && mv "$page.tmp" "$page"
  echo "whole_program.sh: tables written into $page" >&2
fi
