#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) and the Node.js client's targets (under Jazzer.js, clients/node/fuzz/: node_messages, its
# reader of the agent's output; node_live, its live server's handling of requests and of a page's
# messages), and runs each for a fixed time, starting from the seed corpus of
# the repository. Prints,
# per target, the executions and the coverage reached; exits non-zero when a target finds a
# crash, a sanitizer report, a leak, a time-out or a broken promise (the input is kept).
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]      (default 60 s, every target)
#   scripts/fuzz.sh --campaign SECONDS [TARGET...]
#
# The first form runs the targets one after the other. A campaign runs them all at once, each
# pinned to a core of its own: the last cores of the machine, or the ones FUZZ_CORES lists
# ("8,10-14"), one per target. Both end with a table of the executions, the coverage, the corpus
# and the findings of each target; a target stops at its first finding.
#
# FUZZ_BUILD_DIR (default build/fuzz) holds the build, the grown corpora (fuzz-corpus/) and any
# inputs that failed (fuzz-artifacts/). The seed corpus itself is never written. With
# FUZZ_COVERAGE=1 the grown corpora are then replayed by a build with source-based coverage
# (FUZZ_BUILD_DIR-coverage), and the lines and branches reached in the sources that each target
# drives are printed.
set -euo pipefail
# The braces make bash read the whole script before it runs any of it, so that a change to this
# file during an hour's campaign cannot break the run that is going.
{
cd "$(dirname "$0")/.."
# shellcheck source=scripts/quietly.sh
source scripts/quietly.sh

campaign=0
if [ "${1:-}" = --campaign ]; then
  campaign=1
  shift
fi
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build/fuzz}
all=(message_reader control_reader render_mode sequence_header decoder_transform
  client_messages access_unit_splitter sps_picture_size node_messages node_live)
targets=("${@:-${all[@]}}")
# The Node.js targets run through their own runner, which knows their seeds, dictionaries and
# options.
node_runner=(node clients/node/dist/fuzz/run.js)
is_node_target() { [[ $1 == node_* ]]; }
cpp_targets=()
node_targets=()
for target in "${targets[@]}"; do
  if is_node_target "$target"; then node_targets+=("$target"); else cpp_targets+=("$target"); fi
done

# The seed folders of each target: the corpus, and the inputs of findings already fixed.
seeds_of() {
  case "$1" in
    message_reader | control_reader) echo fuzz/corpus/messages ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
  [ -d "fuzz/regressions/$1" ] && echo "fuzz/regressions/$1"
  return 0
}
# The sources whose coverage a target's report shows.
sources_of() {
  case "$1" in
    message_reader) echo src/protocol/message_reader.cpp src/protocol/message_header.cpp ;;
    control_reader) echo src/protocol/control_reader.cpp src/protocol/message_reader.cpp src/protocol/stream_config.cpp ;;
    render_mode) echo src/render/render_mode.cpp src/render/render_session.cpp src/render/d2d_renderer.cpp \
      src/render/image_placement.cpp src/codec/h264_decoder.cpp src/protocol/render_payloads.cpp ;;
    sequence_header) echo src/codec/annex_b.cpp src/platform/ffmpeg/ffmpeg_encoder_session.cpp ;;
    decoder_transform) echo src/platform/ffmpeg/ffmpeg_decoder_transform.cpp src/platform/ffmpeg/libav_handles.h \
      src/platform/ffmpeg/ffmpeg_media.cpp ;;
    client_messages) echo tools/client/inbound_reader.cpp tools/client/inbound_messages.cpp \
      src/protocol/frame_preamble.cpp src/protocol/telemetry_record.cpp ;;
    access_unit_splitter) echo tools/tool/access_unit_splitter.cpp ;;
    sps_picture_size) echo tools/tool/sps_picture_size.cpp ;;
  esac
}
# The options of a target beyond the common ones: its dictionary, and for the readers of an H.264
# file an input size that holds dozens of NAL units (their seeds, whole files, are cut there), so
# that time goes into more inputs rather than longer ones.
options_of() {
  case "$1" in
    message_reader | control_reader | render_mode | client_messages) echo "-dict=fuzz/messages.dict" ;;
    access_unit_splitter | sps_picture_size) echo "-max_len=4096" ;;
  esac
}

if [ ${#cpp_targets[@]} -ne 0 ]; then
  CC=clang CXX=clang++ quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_FUZZ=ON \
    -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
  quietly cmake --build "$build" --target fuzzers -j"$(nproc)"
fi
if [ ${#node_targets[@]} -ne 0 ]; then
  (cd clients/node && quietly npm run build)
fi

# The cores of a campaign, one per target: FUZZ_CORES, or the last ones of the machine.
campaign_cores() {
  local list=${FUZZ_CORES:-} part core
  if [ -z "$list" ]; then
    local count
    count=$(nproc)
    [ "$count" -ge ${#targets[@]} ] || { echo "fuzz: ${#targets[@]} targets need as many cores, $count here" >&2; exit 2; }
    list="$((count - ${#targets[@]}))-$((count - 1))"
  fi
  for part in ${list//,/ }; do
    if [[ $part == *-* ]]; then
      for ((core = ${part%-*}; core <= ${part#*-}; core++)); do echo "$core"; done
    else
      echo "$part"
    fi
  done
}

# run TARGET [CORE]: one libFuzzer run into the target's log; the first folder collects new
# inputs, the seeds are read only.
run() {
  local target=$1 corpus="$build/fuzz-corpus/$1" pin=() command
  [ -n "${2:-}" ] && pin=(taskset -c "$2")
  mkdir -p "$corpus"
  if is_node_target "$target"; then
    command=(env FUZZ_BUILD_DIR="$build" "${node_runner[@]}" "$target" "$seconds")
  else
    command=("$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 $(options_of "$target")
      -artifact_prefix="$build/fuzz-artifacts/$target-" "$corpus" $(seeds_of "$target"))
  fi
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "${pin[@]}" "${command[@]}" -timeout=30 -rss_limit_mb=3072 >"$build/fuzz-artifacts/$target.log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz-artifacts/$target.status"
}

mkdir -p "$build/fuzz-artifacts"
started=$(date +%s)
if [ "$campaign" = 1 ]; then
  mapfile -t cores < <(campaign_cores)
  [ ${#cores[@]} -ge ${#targets[@]} ] || { echo "fuzz: FUZZ_CORES lists fewer cores than targets" >&2; exit 2; }
  echo "== fuzz campaign: ${targets[*]} for ${seconds}s each, on cores ${cores[*]:0:${#targets[@]}}"
  for i in "${!targets[@]}"; do run "${targets[$i]}" "${cores[$i]}" & done
  wait
else
  for target in "${targets[@]}"; do
    echo "== fuzz $target for ${seconds}s"
    run "$target"
  done
fi

failed=()
echo "== fuzz summary (${seconds}s per target; cov = code edges, ft = features)"
printf '%-22s %12s %9s %6s %7s %7s  %s\n' target runs exec/s cov ft corpus findings
for target in "${targets[@]}"; do
  log="$build/fuzz-artifacts/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  units=$(find "$build/fuzz-corpus/$target" -type f | wc -l)
  # The inputs this run kept for a crash, a leak, a time-out or running out of memory.
  findings=$(find "$build/fuzz-artifacts" -maxdepth 1 -newermt "@$started" \
    \( -name "$target-crash-*" -o -name "$target-leak-*" -o -name "$target-timeout-*" -o -name "$target-oom-*" \) \
    -printf '%f ' | sed 's/ $//')
  printf '%-22s %12s %9s %6s %7s %7s  %s\n' "$target" "$runs" "$rate" "$cov" "$ft" "$units" "${findings:-none}"
  if [ "$(cat "$build/fuzz-artifacts/$target.status")" -ne 0 ]; then
    failed+=("$target")
  fi
done
for target in "${failed[@]}"; do
  echo "fuzz: $target failed (exit $(cat "$build/fuzz-artifacts/$target.status")); the last lines of its log:"
  tail -n 40 "$build/fuzz-artifacts/$target.log"
done

if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
  for target in "${node_targets[@]}"; do
    echo "== coverage of $target (its corpus replayed)"
    FUZZ_BUILD_DIR="$build" "${node_runner[@]}" "$target" --coverage 2>&1 | grep -E '^ *(File|All files|[^ ]+\.js) *\|' |
      awk '{ print "   " $0 }'
  done
fi
if [ "${FUZZ_COVERAGE:-0}" = 1 ] && [ ${#cpp_targets[@]} -ne 0 ]; then
  coverage_build="$build-coverage"
  CC=clang CXX=clang++ quietly cmake -S . -B "$coverage_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMEDIA_AGENT_FUZZ=ON -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
  quietly cmake --build "$coverage_build" --target fuzzers -j"$(nproc)"
  for target in "${cpp_targets[@]}"; do
    profile="$coverage_build/$target"
    binary="$coverage_build/fuzz/${target}_fuzzer"
    LLVM_PROFILE_FILE="$profile.profraw" "$binary" -runs=0 "$build/fuzz-corpus/$target" $(seeds_of "$target") \
      >/dev/null 2>&1 || true
    llvm-profdata merge -sparse "$profile.profraw" -o "$profile.profdata"
    echo "== coverage of $target (its corpus replayed)"
    # shellcheck disable=SC2046
    llvm-cov report "$binary" -instr-profile="$profile.profdata" $(sources_of "$target") |
      awk '{ print "   " $0 }'
  done
fi
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs in $build/fuzz-artifacts/"
  exit 1
fi
exit 0
}
