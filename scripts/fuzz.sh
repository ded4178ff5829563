#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) and runs each for a fixed time, starting from the seed corpus of the repository. Prints,
# per target, the executions and the coverage reached; exits non-zero when a target finds a
# crash, a sanitizer report, a leak, a time-out or a broken promise (the input is kept).
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]      (default 60 s, every target)
#
# FUZZ_BUILD_DIR (default build/fuzz) holds the build, the grown corpora (fuzz-corpus/) and any
# inputs that failed (fuzz-artifacts/). The seed corpus itself is never written. With
# FUZZ_COVERAGE=1 the grown corpora are then replayed by a build with source-based coverage
# (FUZZ_BUILD_DIR-coverage), and the lines and branches reached in the sources that each target
# drives are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/quietly.sh
source scripts/quietly.sh

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build/fuzz}
all=(message_reader control_reader render_mode sequence_header decoder_transform)
targets=("${@:-${all[@]}}")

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
    sequence_header) echo src/codec/annex_b.cpp src/platform/ffmpeg/annex_b_extradata.cpp ;;
    decoder_transform) echo src/platform/ffmpeg/ffmpeg_decoder_transform.cpp src/platform/ffmpeg/frame_scaler.cpp \
      src/platform/ffmpeg/memory_buffer.cpp src/platform/ffmpeg/memory_sample.cpp ;;
  esac
}
dict_of() {
  case "$1" in
    message_reader | control_reader | render_mode) echo "-dict=fuzz/messages.dict" ;;
  esac
}

CC=clang CXX=clang++ quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_FUZZ=ON \
  -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
quietly cmake --build "$build" --target fuzzers -j"$(nproc)"

mkdir -p "$build/fuzz-artifacts"
failed=()
summary=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  log="$build/fuzz-artifacts/$target.log"
  mkdir -p "$corpus"
  echo "== fuzz $target for ${seconds}s"
  # The first folder collects new inputs; the seeds are read only.
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
    -print_final_stats=1 $(dict_of "$target") -artifact_prefix="$build/fuzz-artifacts/$target-" \
    "$corpus" $(seeds_of "$target") >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || echo "cov: ? ft: ?")
  units=$(find "$corpus" -type f | wc -l)
  summary+=("$(printf '%-20s %12s runs  %-22s corpus %s' "$target" "$runs" "$coverage" "$units")")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "fuzz: $target failed (exit $status); the last lines of $log:"
    tail -n 40 "$log"
  fi
done

echo "== fuzz summary (${seconds}s per target; cov = code edges, ft = features)"
printf '%s\n' "${summary[@]}"

if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
  coverage_build="$build-coverage"
  CC=clang CXX=clang++ quietly cmake -S . -B "$coverage_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMEDIA_AGENT_FUZZ=ON -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
  quietly cmake --build "$coverage_build" --target fuzzers -j"$(nproc)"
  for target in "${targets[@]}"; do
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
