#!/usr/bin/env bash
# Records a few seconds of the desktop through media-agent, as a parent application would:
# installs what it needs, builds the agent and media-agent-tool, and without a DISPLAY starts a
# private X server showing a moving test picture. The tool streams it to a raw H.264 file, the
# stream is also put into an MP4 file without re-encoding, one decoded frame is saved as a PNG,
# and the tool's summary tells the frames, rate, bit rate, encoder and pipeline.
#
#   bash scripts/demo.sh [SECONDS]      (5 seconds unless told; files in out/demo/)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
bash scripts/install-deps.sh
echo "demo: building media-agent and media-agent-tool"
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_TESTS=OFF > /dev/null
cmake --build build/demo --target media-agent media-agent-tool -j"$(nproc)" > /dev/null
agent=build/demo/src/app/media-agent
tool=build/demo/tools/tool/media-agent-tool

out=out/demo
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=
painter_pid=
cleanup() {
  for pid in "$painter_pid" "$xvfb_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A picture that moves all the time (a test pattern with a running clock), so that desktop
# duplication has a new image for every frame; plain colour changes if it cannot be shown.
start_moving_picture() {
  SDL_VIDEODRIVER=x11 ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=s=1280x720:r=30 -pix_fmt yuv420p \
    -window_x 0 -window_y 0 -f sdl2 "moving picture" > /dev/null 2>&1 &
  painter_pid=$!
  sleep 1
  if kill -0 "$painter_pid" 2>/dev/null; then return; fi
  (
    while true; do
      for colour in '#204080' '#806020' '#208040' '#802060'; do
        xsetroot -solid "$colour"
        sleep 0.05
      done
    done
  ) &
  painter_pid=$!
}

if [ -z "${DISPLAY:-}" ]; then
  # -noreset: the X server keeps its screen when a short-lived client leaves.
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x720x24 3> "$work/display" > /dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  echo "demo: no DISPLAY was set; started a private X server on $DISPLAY with a moving picture"
  start_moving_picture
else
  echo "demo: recording the desktop on $DISPLAY"
fi

echo "demo: $tool record --duration $seconds --fps 30 --output $out/desktop.h264 --png $out/frame.png"
"$tool" record --agent "$agent" --duration "$seconds" --fps 30 --output "$out/desktop.h264" --png "$out/frame.png"

# The same stream in an MP4 container, for players that do not open raw H.264.
ffmpeg -nostdin -v error -y -f h264 -framerate 30 -i "$out/desktop.h264" -c copy "$out/desktop.mp4"
probe=$(ffprobe -v error -select_streams v:0 -count_frames \
  -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$out/desktop.mp4")
IFS=, read -r codec width height frames <<< "$probe"
echo "demo: ffprobe reads $out/desktop.mp4 as $codec ${width}x$height, $frames frames"
echo "demo: files"
echo "  $out/desktop.h264  the stream as the agent sent it (raw H.264: ffplay, mpv, VLC)"
echo "  $out/desktop.mp4   the same stream in MP4, not re-encoded (any player)"
echo "  $out/frame.png     the last key frame, decoded"
