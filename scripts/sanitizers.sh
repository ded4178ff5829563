#!/usr/bin/env bash
# The test suite under sanitizers, each finding a failure:
#   asan  every test, with AddressSanitizer and UndefinedBehaviorSanitizer (no recovery), the
#         program that the tests start included, and leak checking on (the X, FFmpeg and x264
#         libraries report no leak of their own here, so nothing is suppressed);
#   tsan  the tests where threads share state (streaming mode's reader and loop, the control
#         reader, the band worker of the colour kernels, the program as a child and its faults,
#         the portal capture's hand-over from the PipeWire thread, its session's start on a
#         thread of its own, and the program capturing through the portal on the headless Wayland
#         desktop, also while a part of that desktop is stopped) under ThreadSanitizer.
#
#   scripts/sanitizers.sh [asan] [tsan]          (default: both)
#
# SANITIZER_BUILD_DIR (default build) holds build/asan and build/tsan. GCC's runtimes are used:
# they are shared libraries, so the tests that count allocations can still replace operator new.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/quietly.sh
source scripts/quietly.sh

root=${SANITIZER_BUILD_DIR:-build}
jobs=$(nproc)
kinds=("${@:-asan tsan}")
read -r -a kinds <<<"${kinds[*]}"

# GCC warns of uninitialised values inside std::regex and std::function that the sanitizers'
# instrumentation makes it imagine; the ordinary build keeps that warning.
configure() {  # configure DIR FLAGS
  quietly cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
    -DCMAKE_EXE_LINKER_FLAGS="$2"
}

asan() {
  local dir=$root/asan
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
  configure "$dir" "-fsanitize=address,undefined -fno-sanitize-recover=all"
  quietly cmake --build "$dir" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

tsan() {
  local dir=$root/tsan program failed=()
  # PROGRAM or PROGRAM:FILTER, a GoogleTest filter for a program whose other tests share nothing.
  local programs=(protocol/protocol_tests convert/convert_tests streaming/streaming_tests app/app_tests
    fault/fault_tests platform/platform_tests:FrameSlot.* e2e/wayland_e2e_tests fault/wayland_fault_tests
    wayland/wayland_portal_tests)
  local targets=("${programs[@]%%:*}")
  echo "== ThreadSanitizer: ${programs[*]}"
  configure "$dir" "-fsanitize=thread"
  quietly cmake --build "$dir" -j"$jobs" --target "${targets[@]##*/}" media-agent
  # halt_on_error: the first race fails the test program, or the agent that a test starts.
  local entry filter suppressions
  suppressions=$(realpath scripts/tsan-suppressions.txt)
  for entry in "${programs[@]}"; do
    program=${entry%%:*}
    filter='*'
    [ "$entry" = "$program" ] || filter=${entry#*:}
    [ -x "$dir/tests/$program" ] || continue
    echo "-- $entry"
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions" "$dir/tests/$program" --gtest_brief=1 \
      --gtest_filter="$filter" || failed+=("$entry")
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "sanitizers: ThreadSanitizer failures in ${failed[*]}"
    return 1
  fi
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) asan ;;
    tsan) tsan ;;
    *) echo "sanitizers: unknown kind $kind (asan, tsan)" >&2; exit 2 ;;
  esac
done
echo "== sanitizers: no findings"
