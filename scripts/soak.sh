#!/usr/bin/env bash
# Streams from the real program under a private X server for a long time, steered by a seeded
# random mix of Configure, Start, Pause and RequestKeyFrame while the screen changes size
# (tests/fault/soak_driver.cpp). Fails when the agent's resident memory, open descriptors or
# threads grow after the warm-up beyond a small bound, when a frame is malformed, misnumbered or
# stalls, when the agent does not end with 0 on Stop, or when the ffmpeg tool cannot decode the
# stream: every run of frames of one size must decode without an error into exactly as many
# pictures of that size as the agent sent.
#
#   scripts/soak.sh [SECONDS] [SEED]          (default 600 s, seed 1)
#
# SOAK_BUILD_DIR (default build/linux) is the build to use; the run's files go to soak-SEED/ in
# it: resources.csv (the samples) and segments.txt are kept, the streams only when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/quietly.sh
source scripts/quietly.sh

seconds=${1:-600}
seed=${2:-1}
build=${SOAK_BUILD_DIR:-build/linux}
out="$build/soak-$seed"

quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
quietly cmake --build "$build" --target agent_soak media-agent -j"$(nproc)"
rm -rf "$out"
mkdir -p "$out"

echo "== soak: ${seconds}s, seed $seed"
status=0
"$build/tests/fault/agent_soak" --seconds "$seconds" --seed "$seed" --out "$out" || status=1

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
