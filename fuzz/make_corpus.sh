#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets from real messages and real H.264 access units,
# encoded here by the ffmpeg tool with libx264 as the agent's own encoder is set up (baseline,
# low latency). The files are small and live in the repository; run this again only to change
# them.
#   messages/          both readers: a chunk-pattern byte, then a message stream
#   render_mode/       the message stream, a script length and the form byte (0: as it is)
#   decoder_transform/ three size bytes, then records: operation, 16-bit length, access unit
#   sequence_header/   sequence header blobs: configuration records and Annex B parameter sets
#   client_messages/   a chunk-pattern byte, then what the agent sends a parent
#   access_unit_splitter/  a chunk-pattern byte, a size-limit byte, then an H.264 file
#   sps_picture_size/  a form byte (even: an access unit as it is; odd: choices of a built set)
# The inputs of findings already fixed live in regressions/<target>/, which this leaves alone;
# scripts/fuzz.sh replays both folders.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"/{messages,render_mode,decoder_transform,sequence_header,client_messages}
mkdir -p "$out"/{access_unit_splitter,sps_picture_size}

# Little-endian integer of $2 bytes.
le() {
  local value=$1 size=$2 i
  for ((i = 0; i < size; i++)); do printf "\\x$(printf %02x $(((value >> (8 * i)) & 255)))"; done
}
be16() { printf "\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $(($1 & 255)))"; }

# message TYPE VALUE [PAYLOAD-FILE]
message() {
  local type=$1 value=$2 file=${3:-/dev/null} length=0
  [ "$file" = /dev/null ] || length=$(stat -c %s "$file")
  printf 'KVRA'; le 1 2; le "$type" 2; le "$length" 4; le "$value" 8
  cat "$file"
}
header() {  # header MAGIC VERSION TYPE LENGTH: a header without its payload
  printf '%s' "$1"; le "$2" 2; le "$3" 2; le "$4" 4; le 0 8
}
payload() { local file=$work/payload.$RANDOM$RANDOM; cat > "$file"; echo "$file"; }

config() {  # config MONITOR FPS WIDTH KBPS KEYMS FLAGS
  local field
  for field in "$@"; do le "$field" 4; done
}

# Access units: one file per frame (the image2 muxer writes one packet per file).
encode() {  # encode NAME SIZE FRAMES
  mkdir -p "$work/$1"
  ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=30" -frames:v "$3" -c:v libx264 \
    -profile:v baseline -preset ultrafast -tune zerolatency -g 15 -pix_fmt yuv420p \
    -f image2 "$work/$1/au-%03d.h264"
}
encode small 64x48 32
encode qvga 320x240 4
encode tiny 16x16 3

# --- both readers ---
configure=$(config 1 30 1280 4000 500 5 | payload)
message 2 0 "$configure" > "$work/stream-control"
message 3 0 >> "$work/stream-control"
message 5 0 >> "$work/stream-control"
message 4 0 >> "$work/stream-control"
message 9 0 >> "$work/stream-control"
message 3 0 >> "$work/stream-control"  # after Stop: never read
{ printf '\x00'; cat "$work/stream-control"; } > "$out/messages/control"
{ printf '\x5a'; cat "$work/stream-control"; } > "$out/messages/control-in-pieces"

short=$(head -c 23 "$configure" | payload)
long=$({ cat "$configure"; printf 'ignored'; } | payload)
ten=$(printf '0123456789' | payload)
skipped=$(head -c 100 /dev/zero | payload)
{
  printf '\xff'
  message 2 0 "$short"; message 2 0 "$long"; message 3 0 "$ten"; message 100 7 "$skipped"
  message 21 9 "$skipped"; message 4 0
} > "$out/messages/lengths"
{ printf '\x00'; message 3 0; header KVRB 1 3 0; message 9 0; } > "$out/messages/wrong-magic"
{ printf '\x00'; message 3 0; header KVRA 2 3 0; } > "$out/messages/version-2"
{ printf '\x00'; header KVRA 1 21 67108865; } > "$out/messages/length-above-largest"
{ printf '\x01'; message 3 0; header KVRA 1 2 24; printf '\x01\x00'; } > "$out/messages/cut-in-payload"
message 3 0 > "$work/start"
{ printf '\x00'; head -c 11 "$work/start"; } > "$out/messages/cut-in-header"

# --- render mode (the first foreign window of the doubles is 0x10010) ---
attach() {  # attach WIDTH HEIGHT SCALE WINDOW
  { le "$4" 8; le "$1" 4; le "$2" 4; le 0 4; le "$3" 4; } | payload
}
unit() {  # unit WIDTH HEIGHT FILE [LENGTH-DELTA]
  local length
  length=$(stat -c %s "$3")
  { le "$1" 4; le "$2" 4; le $((length + ${4:-0})) 4; head -c 20 /dev/zero; cat "$3"; } | payload
}
raw() { cat; printf '\x00\x00'; }  # no script, the stream as it is
{
  message 20 1 "$(attach 64 48 0 $((0x10010)))"
  value=100
  for au in "$work"/small/au-*.h264; do message 21 $((value++)) "$(unit 64 48 "$au")"; done
  message 9 0
} | raw > "$out/render_mode/thirty-frames"
{
  message 20 1 "$(attach 64 48 2 $((0x10010)))"
  message 21 2 "$(unit 64 48 "$work/small/au-001.h264")"
  message 22 0 "$(printf '\x01\x00\x00\x00' | payload)"
  message 21 3 "$(unit 64 48 "$work/small/au-002.h264" 1)"
  message 21 4 "$(unit 65 49 "$work/small/au-003.h264" -1)"
  message 20 5 "$(attach 64 48 0 $((0x7777)))"
  message 21 6 "$(unit 64 48 "$work/small/au-004.h264")"
} | raw > "$out/render_mode/attach-scale-sizes"
{
  message 21 1 "$(unit 64 48 "$work/small/au-001.h264")"
  message 20 2 "$(attach 16384 16384 1 $((0x10010)))"
  message 20 3 "$(attach 0 0 1 $((0x10010)))"
  header KVRA 1 21 67108864
} | raw > "$out/render_mode/before-attach-and-absurd"
# Built form: the provider reads these bytes as choices.
awk 'BEGIN { srand(7); for (i = 0; i < 300; i++) printf "%c", int(rand() * 256) }' > "$out/render_mode/built"
printf '\x01' >> "$out/render_mode/built"

# --- decoder transform ---
records() {  # records OPERATION DIR...: every access unit of the folders as one record each
  local operation=$1 au length
  shift
  for dir in "$@"; do
    for au in "$work/$dir"/au-*.h264; do
      length=$(stat -c %s "$au")
      printf "\\x$(printf %02x "$operation")"; le "$length" 2; cat "$au"
    done
  done
}
{ printf '\x01\x00\x00'; records 0 small; } > "$out/decoder_transform/small-at-its-size"
{ printf '\x04\x03\x01'; records 7 qvga; printf '\x05\x00\x00'; } > "$out/decoder_transform/qvga-scaled-short-buffers"
{ printf '\x00\x00\x00'; records 0 tiny qvga tiny; printf '\x06\x00\x00'; records 0 tiny; } \
  > "$out/decoder_transform/size-changes-and-flush"

# --- sequence header ---
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 1 -c:v libx264 -profile:v baseline \
  -pix_fmt yuv420p "$work/baseline.mp4"
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 1 -c:v libx264 -profile:v high \
  -pix_fmt yuv420p "$work/high.mp4"
avcc() {  # the payload of the first avcC box of an MP4 file
  local at size
  at=$(grep -obUaP 'avcC' "$1" | head -n 1 | cut -d: -f1)
  size=$(od -An -tu1 -j $((at - 4)) -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  dd if="$1" bs=1 skip=$((at + 4)) count=$((size - 8)) status=none
}
avcc "$work/baseline.mp4" > "$out/sequence_header/record-baseline"
avcc "$work/high.mp4" > "$out/sequence_header/record-high"
# The parameter sets of an Annex B key frame: everything before its SEI (behind 00 00 01).
sps_pps=$(od -An -v -tx1 "$work/small/au-001.h264" | tr -s ' \n' '  ' |
  awk '{ print (index($0, " 00 00 01 06") - 1) / 3 }')
head -c "$sps_pps" "$work/small/au-001.h264" > "$out/sequence_header/annex-b"
{ printf '\x01\x42\xc0\x0a\xff\xe1'; be16 0; } > "$out/sequence_header/record-empty-set"

# --- the client's reader: what the agent sends, around real access units ---
text() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }  # text TEXT FIELD-SIZE
f32() { le "$1" 4; }                                                # f32 IEEE-BITS
frame() {  # frame WIDTH HEIGHT FLAGS NUMBER PIPELINE FILE [LENGTH-DELTA]: an EncodedFrame payload
  local length
  length=$(stat -c %s "$6")
  { le "$1" 4; le "$2" 4; le $((length + ${7:-0})) 4; le "$3" 4; le "$4" 8; le $(($4 * 333333)) 8
    f32 $((0x3fc00000)); f32 $((0x40800000)); f32 $((0x41f00000)); f32 $((0x41f00000))
    text libx264 64; text "$5" 32; cat "$6"; } | payload
}
record() {  # record WIDTH HEIGHT FLAGS FRAMES PIPELINE STATUS: a Telemetry payload
  { f32 $((0x41f00000)); f32 $((0x41f00000)); f32 $((0x3fc00000)); f32 $((0x40800000))
    le "$4" 8; le "$4" 8; le 0 8; le "$1" 4; le "$2" 4; le "$3" 4
    text libx264 64; text "$5" 32; text "$6" 160; } | payload
}
duplication=4 key=1 gdi=8  # frame flags
{
  message 1 0
  number=0
  for au in "$work"/small/au-*.h264; do
    flags=$duplication
    [ $((number % 15)) = 0 ] && flags=$((flags | key))
    message 6 "$number" "$(frame 64 48 "$flags" "$number" dxgi-native-cpu-fallback "$au")"
    number=$((number + 1))
  done
  message 7 29 "$(record 64 48 "$duplication" 30 dxgi-native-cpu-fallback "")"
  message 8 0 "$(printf 'stopped' | payload)"
} > "$work/streaming"
{ printf '\x00'; cat "$work/streaming"; } > "$out/client_messages/streaming"
{ printf '\x6d'; cat "$work/streaming"; } > "$out/client_messages/streaming-in-pieces"
{
  printf '\x00'; message 1 0
  message 6 0 "$(frame 320 240 $((gdi | key)) 0 gdi-native "$work/qvga/au-001.h264")"
  message 7 0 "$(record 320 240 "$gdi" 1 gdi-native DXGI_ACCESS_LOST)"
  message 24 7 "$(record 320 240 0 30 mf-h264-decoder+d2d "")"
  message 100 3 "$skipped"
} > "$out/client_messages/gdi-and-render-telemetry"
{
  printf '\x01'; message 1 0
  message 6 0 "$(frame 64 48 "$key" 0 dxgi-native-cpu-fallback "$work/small/au-001.h264" 1)"
} > "$out/client_messages/frame-announcing-more"
{ printf '\x00'; message 1 0; message 7 0 "$short"; } > "$out/client_messages/telemetry-short"
{ printf '\x00'; message 1 0; message 6 0 "$ten"; } > "$out/client_messages/frame-without-preamble"
{ printf '\x03'; message 1 0; header KVRB 1 6 0; } > "$out/client_messages/wrong-magic"
{ printf '\x00'; message 1 0; header KVRA 1 6 67108865; } > "$out/client_messages/length-above-largest"
message 6 0 "$(frame 64 48 "$key" 0 dxgi-native-cpu-fallback "$work/small/au-001.h264")" > "$work/key-frame"
{ printf '\x02'; message 1 0; head -c 300 "$work/key-frame"; } > "$out/client_messages/cut-in-frame"

# --- the player's splitter and picture size: real H.264 files ---
cat "$work"/small/au-*.h264 > "$work/small.h264"
cat "$work"/qvga/au-*.h264 "$work"/tiny/au-*.h264 > "$work/sizes.h264"
{ printf '\x00\x00'; cat "$work/small.h264"; } > "$out/access_unit_splitter/small-at-once"
{ printf '\xb7\x00'; cat "$work/sizes.h264"; } > "$out/access_unit_splitter/size-change-in-pieces"
{ printf '\x55\x04'; cat "$work/qvga/au-001.h264"; } > "$out/access_unit_splitter/key-frame-above-limit"
{ printf '\x01\x00junk before the stream'; cat "$work"/tiny/au-*.h264; } > "$out/access_unit_splitter/junk-first"
ffmpeg -v error -f lavfi -i testsrc2=size=1366x768:rate=30 -frames:v 2 -c:v libx264 -profile:v high444 \
  -pix_fmt yuv444p -f h264 "$work/high444.h264"
ffmpeg -v error -f lavfi -i testsrc2=size=642x364:rate=30 -frames:v 2 -c:v libx264 -profile:v main \
  -x264-params interlaced=1 -pix_fmt yuv420p -f h264 "$work/interlaced.h264"
{ printf '\x11\x00'; cat "$work/interlaced.h264"; } > "$out/access_unit_splitter/interlaced"
for name in small qvga tiny; do
  { printf '\x00'; cat "$work/$name/au-001.h264"; } > "$out/sps_picture_size/key-frame-$name"
done
{ printf '\x00'; cat "$work/high444.h264"; } > "$out/sps_picture_size/high-444-cropped"
{ printf '\x00'; cat "$work/interlaced.h264"; } > "$out/sps_picture_size/interlaced-cropped"
awk 'BEGIN { srand(11); for (i = 0; i < 200; i++) printf "%c", int(rand() * 256) }' > "$work/choices"
{ printf '\x01'; cat "$work/choices"; } > "$out/sps_picture_size/built"

du -sh "$out"; find "$out" -type f | wc -l
