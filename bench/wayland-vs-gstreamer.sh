#!/usr/bin/env bash
# media-agent on a Wayland desktop, capturing through the desktop portal and PipeWire, side by
# side with what a Linux user runs there for the same job: the portal's screen cast into
# GStreamer's `pipewiresrc ! videoconvert ! x264enc` (ultrafast, zero-latency). The desktop is
# the tests' headless one (scripts/wayland-session.sh: sway, PipeWire, WirePlumber, the portal;
# one 1280x720 output), its whole screen repainted on every output frame (about 60 a second) by
# the tests' painter (tests/support/wayland_painter --stamp).
#
#   bench/wayland-vs-gstreamer.sh [--quick] [build-dir]     (default: build-bench beside bench/)
#
# Builds what it needs (RelWithDebInfo), then for 30 and 60 fps runs the two sides in turn,
# A B A B, three times, and prints one line per run and the medians of each side with the ratio
# media-agent / gstreamer. Both sides get 6 Mbit/s and a key frame every 4 s; GStreamer's rate is
# capped in the caps that pipewiresrc negotiates with the portal (max-framerate). Each run is
# measured over 10 s after 2 s of warm-up (--quick: one pair of 5 s runs). As in
# streaming-vs-ffmpeg.sh, every picture carries the painter's time stamp: a frame whose stamp is
# that of the frame before is no fresh frame, and glass-to-parent latency is the time the frame's
# last byte reached the measuring parent less its paint time. CPU is the measured program's own
# (media-agent; gst-launch-1.0), not the compositor's, PipeWire's or the portal's. Nothing is
# pinned: the stack's processes share the machine's cores with the measured program.
# BENCH_OUT: where results and recordings go, by default a new directory under /tmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=run_arguments.sh
source "$root/bench/run_arguments.sh" "$@"
out=${BENCH_OUT:-$(mktemp -d /tmp/wayland-vs-gstreamer.XXXXXX)}
mkdir -p "$out"
results="$out/results.tsv"
: >"$results"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_BENCH=ON >/dev/null
cmake --build "$build" --target media-agent streaming_bench wayland_painter -j6 >/dev/null
bench="$build/bench/streaming_bench"
agent="$build/src/app/media-agent"
session="$root/scripts/wayland-session.sh"

painter_pid=
stop_stack() {
  if [ -n "$painter_pid" ]; then kill "$painter_pid" 2>/dev/null || true; wait "$painter_pid" 2>/dev/null || true; fi
  [ -z "${MEDIA_AGENT_WAYLAND_DIR:-}" ] || bash "$session" stop >/dev/null 2>&1 || true
}
trap stop_stack EXIT
eval "$(bash "$session" start --owner $$)"
# The painter ends at the end of its input, whose writing end this script holds (fd 9) until it
# ends.
rm -f "$out/painter.in"
mkfifo "$out/painter.in"
"$build/tests/support/wayland_painter" --stamp <"$out/painter.in" >"$out/painter.out" 2>"$out/painter.log" &
painter_pid=$!
exec 9>"$out/painter.in"
for _ in $(seq 200); do grep -q ready "$out/painter.out" && break; sleep 0.05; done
grep -q ready "$out/painter.out" || { echo "the painter did not show its picture" >&2; exit 1; }

# run_side SIDE FPS RUN
run_side() {
  local side=$1 fps=$2 run=$3 line
  local options=(--case "720p$fps" --run "$run" --screen 1280x720 --max-width 1280 --fps "$fps" --kbps 6000
                 --key-ms 4000 --seconds "$seconds" --warmup "$warmup" --record "$out/$side-720p$fps.h264")
  if [ "$side" = agent ]; then
    line=$("$bench" agent --capture portal --agent "$agent" "${options[@]}") || true
  else
    # The portal's session for this run only; its remote's descriptor and node go to the bench.
    line=$(/usr/bin/python3 "$root/bench/portal_screencast.py" -- \
             "$bench" gstreamer --pipewire-fd '{fd}' --pipewire-node '{node}' "${options[@]}" | grep '^run') || true
  fi
  echo "$line" | tee -a "$results" | cut -f2-15
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "results in $out"
for fps in 30 60; do
  for pair in $(seq "$pairs"); do
    run_side agent "$fps" "$pair"
    run_side gstreamer "$fps" "$pair"
  done
done
"$bench" summary "$results"
