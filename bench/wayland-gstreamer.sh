#!/usr/bin/env bash
# The capture a Linux user runs on a Wayland desktop, measured on the tests' headless one
# (scripts/wayland-session.sh): the desktop portal's ScreenCast session (bench/portal_screencast.py)
# and GStreamer's `pipewiresrc ! videoconvert ! x264enc` for SECONDS seconds, while the tests'
# painter moves the scene on every frame of the 1280x720 output.
#
#   bench/wayland-gstreamer.sh PAINTER [SECONDS]     (PAINTER: the build's tests/support/wayland_painter)
#
# Prints the frames that ffprobe decodes from the encoded stream, their rate, and GStreamer's CPU
# time (user + system) per frame. BENCH_KEEP=1 keeps the recording and logs.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
painter=${1:?usage: $0 PAINTER [SECONDS]}
seconds=${2:-5}
out=$(mktemp -d)
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$out"' EXIT

measure() {
  "$painter" < <(sleep $((seconds + 30))) >"$out/painter.out" &
  local painter_pid=$!
  until grep -q ready "$out/painter.out" 2>/dev/null; do sleep 0.05; done
  /usr/bin/python3 "$bench/portal_screencast.py" -- /usr/bin/time -f '%U %S' -o "$out/cpu" \
    timeout -s INT "$seconds" gst-launch-1.0 -e pipewiresrc 'fd={fd}' 'path={node}' ! video/x-raw ! \
    videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast ! \
    h264parse ! matroskamux ! filesink location="$out/cast.mkv" >"$out/gst.log" || true
  kill "$painter_pid" 2>/dev/null || true
  wait "$painter_pid" 2>/dev/null || true
  # x264enc with zerolatency encodes each frame it is given, so the decodable frames are the
  # frames that PipeWire delivered.
  local decoded cpu
  decoded=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
              -of csv=p=0 "$out/cast.mkv")
  cpu=$(tail -n 1 "$out/cpu" | awk '{ print $1 + $2 }')
  awk -v d="$decoded" -v s="$seconds" -v c="$cpu" 'BEGIN {
    printf "portal + gstreamer: %d decodable frames in %d s (%.1f fps), %.2f ms CPU per frame\n",
           d, s, d / s, (d > 0 ? 1000 * c / d : 0) }'
}

export -f measure
export painter seconds out bench
bash "$bench/../scripts/wayland-session.sh" run -- bash -c measure
