#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) and runs each for a fixed time, starting from the seed corpus of the repository. Prints,
# per target, the executions and the coverage reached; exits non-zero when a target finds a
# crash, a sanitizer report, a leak, a time-out or a broken promise (the input is kept).
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]      (default 60 s, every target)
#
# FUZZ_BUILD_DIR (default build/fuzz) holds the build, the grown corpora (fuzz-corpus/) and any
# inputs that failed (fuzz-artifacts/). The seed corpus itself is never written.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build/fuzz}
all=(message_reader control_reader render_mode sequence_header decoder_transform)
targets=("${@:-${all[@]}}")

# The seed folder of each target.
seeds_of() {
  case "$1" in
    message_reader | control_reader) echo fuzz/corpus/messages ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
}
dict_of() {
  case "$1" in
    message_reader | control_reader | render_mode) echo "-dict=fuzz/messages.dict" ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)" >/dev/null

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
    "$corpus" "$(seeds_of "$target")" >"$log" 2>&1 || status=$?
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
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs in $build/fuzz-artifacts/"
  exit 1
fi
