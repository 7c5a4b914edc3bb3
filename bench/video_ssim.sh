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
  # Needs memory: ffmpeg keeps frames of one input while the other catches
  # up (2.7 GB for 20 s of the show here, far more for the whole show).
  # A comparison cut short prints the SSIM of the frames it reached: only
  # a whole one gives a figure.
  if out=$("$real" -nostdin -v info -i "$video" -i "$ref" -lavfi "[0:v]settb=1,setpts=N[a];[1:v]settb=1,setpts=N[b];[a][b]ssim" -f null - 2>&1); then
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
