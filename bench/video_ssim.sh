#!/usr/bin/env bash
# The video's quality against the pictures it was made from.
#
#   bench/video_ssim.sh reference SHOW386 REF.mkv [ARGS...]
#       runs SHOW386 --headless --video (one encoder) with ARGS and keeps,
#       beside the file, the frames exactly as its encoder was given them
#       (scaled and converted, before compression), losslessly in REF.mkv;
#   bench/video_ssim.sh ssim VIDEO REF.mkv
#       prints the mean SSIM (all planes) of VIDEO's frames against REF's,
#       frame by frame.
#
# The reference is taken through an ffmpeg of our own put first on the PATH,
# which copies the raw pictures to a lossless encode as well.
set -euo pipefail
real=${FFMPEG:-$(command -v ffmpeg)}
case ${1:-} in
reference)
  bin=$2 ref=$3
  shift 3
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cat >"$dir/ffmpeg" <<WRAP
#!/usr/bin/env bash
# The encoding of the pictures (raw frames on standard input) is copied.
case " \$* " in
*" -f rawvideo "*)
  mkfifo "$dir/frames"
  "$real" -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s 640x480 -framerate 125875/1796 -i "$dir/frames" \
    -vf "scale=1280:960:flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p,setsar=1" \
    -c:v libx264 -preset ultrafast -qp 0 -f matroska "$ref" &
  copy=\$!
  tee "$dir/frames" | "$real" "\$@"
  status=\$?
  wait \$copy || exit 1
  exit \$status ;;
*) exec "$real" "\$@" ;;
esac
WRAP
  chmod +x "$dir/ffmpeg"
  PATH="$dir:$PATH" SHOW386_VIDEO_WORKERS=1 "$bin" --headless "$@" --video "$dir/show.mp4" >/dev/null 2>&1
  ;;
ssim)
  video=$2 ref=$3
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  # Frame i of the video is compared with frame i of the reference, so both
  # must hold the same frames at the same times: a frame dropped or doubled
  # on the way would pair every later one with its neighbour. The
  # reference's times are in milliseconds; a frame period is 14.3 ms.
  for f in "$video" "$ref"; do
    ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$f" | sort -g >"$dir/$(basename "$f").times" ||
      { echo "video_ssim.sh: cannot read the frames of $f" >&2; exit 1; }
  done
  a=$dir/$(basename "$video").times b=$dir/$(basename "$ref").times
  frames=$(wc -l <"$a")
  if [[ $frames -eq 0 || $frames -ne $(wc -l <"$b") ]]; then
    echo "video_ssim.sh: $video has $frames frames, $ref $(wc -l <"$b"): not the same pictures" >&2
    exit 1
  fi
  if ! far=$(paste "$a" "$b" | awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > 0.005) { print NR - 1, $1, $2; exit 1 } }'); then
    read -r i t u <<<"$far"
    echo "video_ssim.sh: frame $i is at $t s in $video and at $u s in $ref" >&2
    exit 1
  fi
  # Both numbered from 0 in whole seconds: the pairs are exact. (setpts=N/TB
  # is not: the division in floating point falls just short of the whole
  # number for some frames and is cut down, so that frame lands before its
  # partner and is paired with the one before it.) Sound, subtitles and data
  # stay out: with the sound in the output the muxer would hold every
  # compared picture whose time runs ahead of the sound's until the sound
  # ends, gigabytes for the whole show.
  if out=$("$real" -nostdin -v info -i "$video" -i "$ref" -an -sn -dn \
    -lavfi "[0:v]settb=1,setpts=N[a];[1:v]settb=1,setpts=N[b];[a][b]ssim=stats_file=$dir/frames.txt" -f null - 2>&1); then
    compared=$(wc -l <"$dir/frames.txt")
    if [[ $compared -ne $frames ]]; then
      echo "video_ssim.sh: $compared frames compared of $frames" >&2
      exit 1
    fi
    sed -n 's/.*SSIM .* All:\([0-9.]*\).*/\1/p' <<<"$out"
  else
    printf "video_ssim.sh: the comparison did not finish: %s\n" "$(tail -n 1 <<<"$out")" >&2
    exit 1
  fi
  ;;
*)
  echo "usage: $0 reference SHOW386 REF.mkv [ARGS...] | ssim VIDEO REF.mkv" >&2
  exit 2
  ;;
esac
