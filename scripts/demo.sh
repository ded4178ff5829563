#!/usr/bin/env bash
# Builds media-agent and runs its streaming mode against a small scripted parent: the parent
# waits for Hello, configures, starts, asks for a key frame, pauses and stops, then prints every
# message that came back and the exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_TESTS=OFF > /dev/null
cmake --build build/demo --target media-agent -j"$(nproc)" > /dev/null
agent=build/demo/src/app/media-agent

work=$(mktemp -d)
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/in"
# An agent that ends early must not end this script with it.
trap '' PIPE

# printf escapes for `value` as `size` little-endian bytes.
le() {
  local value=$1 size=$2 out="" i
  for ((i = 0; i < size; i++)); do out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 255))); done
  printf '%s' "$out"
}

# send NAME TYPE [u32 payload fields...]
send() {
  local name=$1 type=$2 payload="" field
  shift 2
  for field in "$@"; do payload+=$(le "$field" 4); done
  echo "parent -> agent: $name${*:+ (}$*${*:+)}"
  printf "KVRA$(le 1 2)$(le "$type" 2)$(le $((4 * $#)) 4)$(le 0 8)$payload" >&3 2>/dev/null ||
    echo "  (the agent no longer reads its input)"
}

"$agent" < "$work/in" > "$work/out" 2> "$work/err" &
pid=$!
exec 3> "$work/in"

for _ in $(seq 100); do
  [ "$(stat -c %s "$work/out")" -ge 20 ] && break
  sleep 0.1
done

# monitor 1, 30 fps, width up to 1280, 4000 kbit/s, key frame every 1000 ms, AllowGdiFallback
send Configure 2 1 30 1280 4000 1000 4
send Start 3
sleep 1
send RequestKeyFrame 5
send Pause 4
sleep 0.2
send Stop 9
exec 3>&-
set +e
wait "$pid"
code=$?
set -e
pid=

names=([1]=Hello [6]=EncodedFrame [7]=Telemetry [8]=Status [24]=RenderTelemetry)
read -r -a bytes <<< "$(od -An -v -tu1 "$work/out" | tr -s ' \n' ' ')"
at=0
frames=0
while ((at + 20 <= ${#bytes[@]})); do
  magic=$(printf '%b' "$(printf '\\x%02x' "${bytes[@]:at:4}")")
  type=$((bytes[at + 6] | bytes[at + 7] << 8))
  length=$((bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16 | bytes[at + 11] << 24))
  value=0
  for ((i = 7; i >= 0; i--)); do value=$((value << 8 | bytes[at + 12 + i])); done
  line="agent -> parent: ${names[$type]:-type $type} (magic $magic, value $value, $length payload bytes)"
  if ((type == 8 && length > 0)); then
    line+=": \"$(printf '%b' "$(printf '\\x%02x' "${bytes[@]:at+20:length}")")\""
  fi
  if ((type == 6)); then frames=$((frames + 1)); fi
  echo "$line"
  at=$((at + 20 + length))
done
if ((at != ${#bytes[@]})); then echo "agent -> parent: $((${#bytes[@]} - at)) bytes of an incomplete message"; fi
if [ -s "$work/err" ]; then echo "agent's error stream:"; cat "$work/err"; fi
echo "encoded frames received: $frames"
echo "agent exit code: $code"
exit "$code"
