#!/usr/bin/env bash
# Streams from the real program under a private X server, or on a headless Wayland desktop
# through the desktop portal, for a long time, steered by a seeded random mix of Configure,
# Start, Pause and RequestKeyFrame while the screen changes size (tests/fault/soak_driver.cpp).
# Fails when the agent's resident memory, open descriptors or threads grow after the warm-up
# beyond a small bound, when a frame is malformed, misnumbered or stalls, when a Status tells of
# a failure that the mix does not explain, when the agent does not end with 0 on Stop, or when
# the ffmpeg tool cannot decode the stream: every run of frames of one size must decode without
# an error into exactly as many pictures of that size as the agent sent.
#
#   scripts/soak.sh [SECONDS] [SEED]          (default 600 s, seed 1)
#
# SOAK_SOURCE is x11 (the default: a private Xvfb) or wayland (the headless desktop of
# scripts/wayland-session.sh, its portal backend built once by scripts/wayland-portal-wlr.sh).
# SOAK_BUILD_DIR (default build/linux) is the build to use; the run's files go to soak-SEED/ in
# it (soak-wayland-SEED/ for Wayland): resources.csv (the samples), actions.txt (what the driver
# did, when) and segments.txt are kept, the streams only when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/quietly.sh
source scripts/quietly.sh

seconds=${1:-600}
seed=${2:-1}
build=${SOAK_BUILD_DIR:-build/linux}
soak_source=${SOAK_SOURCE:-x11}
case "$soak_source" in
  x11) out="$build/soak-$seed" ;;
  wayland) out="$build/soak-wayland-$seed" ;;
  *) echo "soak: SOAK_SOURCE must be x11 or wayland, not '$soak_source'" >&2; exit 2 ;;
esac

quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
targets=(agent_soak media-agent)
[ "$soak_source" = x11 ] || targets+=(wayland_painter)
quietly cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"
rm -rf "$out"
mkdir -p "$out"

echo "== soak: ${seconds}s, seed $seed, $soak_source"
status=0
"$build/tests/fault/agent_soak" --seconds "$seconds" --seed "$seed" --out "$out" --source "$soak_source" || status=1

echo "== soak: decoding every segment with ffmpeg"
segments=0
pictures=0
while read -r file width height frames; do
  segments=$((segments + 1))
  decoded=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$out/$file" 2>"$out/$file.errors") || true
  if [ -s "$out/$file.errors" ] || [ "$decoded" != "$width,$height,$frames" ]; then
    echo "soak: FAIL $file: sent ${width}x${height}, $frames frames; ffmpeg decoded '${decoded}'" \
      "$(head -c 300 "$out/$file.errors" | tr '\n' ' ')"
    status=1
    continue
  fi
  pictures=$((pictures + frames))
  rm -f "$out/$file.errors"
done <"$out/segments.txt"
echo "soak: ffmpeg decoded $pictures pictures in $segments segments"

if [ "$status" -eq 0 ]; then
  rm -f "$out"/segment-*
  echo "== soak passed; samples in $out/resources.csv"
else
  echo "== soak failed; streams and samples kept in $out"
fi
exit "$status"
