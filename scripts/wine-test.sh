#!/usr/bin/env bash
# Runs the Windows program of both architectures for real under Wine:
#   1. installs Wine for x86-64 and 32-bit x86 with the GStreamer plugins of both
#      (scripts/install-deps.sh --wine);
#   2. cross-builds the Windows program and its helper window program for both architectures;
#   3. builds the test driver (wine_tests) in the Linux build, configured with
#      -DMEDIA_AGENT_WINE_TESTS=ON and the two Windows build directories;
#   4. starts a private X server and makes a fresh Wine prefix (after wine32 is installed: a
#      prefix made before cannot start 32-bit programs);
#   5. runs the tests labelled "wine" with CTest;
#   6. runs each build's test programs over the platform doubles, where the build was
#      configured with them (-DMEDIA_AGENT_TESTS=ON, as scripts/test.sh does).
# The Wine server and the X server that it started are ended on every way out, failures
# included, and the prefix is removed. At the end it prints how long each phase took.
#
# Environment: WINE_TEST_LINUX_BUILD, WINE_TEST_WIN64_BUILD, WINE_TEST_WIN32_BUILD (build
# directories; default build/linux, build/win-x86_64, build/win-i686, the ones scripts/test.sh
# makes), WINE_TEST_JOBS (tests run at once; default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

linux_build=$(realpath -m "${WINE_TEST_LINUX_BUILD:-build/linux}")
win64_build=$(realpath -m "${WINE_TEST_WIN64_BUILD:-build/win-x86_64}")
win32_build=$(realpath -m "${WINE_TEST_WIN32_BUILD:-build/win-i686}")
test_jobs=${WINE_TEST_JOBS:-4}
build_jobs=$(nproc)

timings=()
phase_name=""
phase() {
  phase_name=$1
  phase_start=$(date +%s)
  echo "== wine: $phase_name"
}
phase_done() {
  timings+=("$phase_name: $(($(date +%s) - phase_start)) s${1:-}")
  phase_name=""
}

work=$(mktemp -d "${TMPDIR:-/tmp}/media-agent-wine.XXXXXX")
xvfb_pid=""
keeper_fd=""
wine_started=0

cleanup() {
  local status=$?
  set +e
  if [ -n "$phase_name" ]; then
    phase_done " (ended by a failure)"
  fi
  if [ -n "$keeper_fd" ]; then
    exec {keeper_fd}>&-
  fi
  if [ "$wine_started" -eq 1 ]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
  if [ ${#timings[@]} -gt 0 ]; then
    echo "== wine: time taken"
    printf '   %s\n' "${timings[@]}"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

phase "install"
bash scripts/install-deps.sh --wine
phase_done

phase "Windows builds"
for build in "x86_64 $win64_build" "i686 $win32_build"; do
  read -r target directory <<<"$build"
  cmake -S . -B "$directory" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$target.cmake"
  cmake --build "$directory" -j"$build_jobs"  # with its test programs, where it is configured so
done
phase_done

phase "test driver"
cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON -DMEDIA_AGENT_WINE_TESTS=ON \
  -DMEDIA_AGENT_WINE_BUILD_X86_64="$win64_build" -DMEDIA_AGENT_WINE_BUILD_I686="$win32_build"
cmake --build "$linux_build" --target wine_tests -j"$build_jobs"
phase_done

phase "X server and Wine prefix"
# The X server picks a free display itself and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "wine-test: the X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all                  # Wine prints nothing of its own on the programs' streams
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
export GST_PLUGIN_FEATURE_RANK=openh264dec:MAX  # decodes each picture as it goes in
wine_started=1
wineboot -i
wineserver -w
phase_done

phase "Wine server and desktop"
# One persistent server for all runs: a program then starts in a fraction of a second, and no
# program of a test has to start a server that would inherit (and hold open) its pipes.
wineserver -p </dev/null >/dev/null 2>&1
# Wine's desktop process ends about a second after the last program that uses it, and it holds
# the standard streams of the program that started it until then. A helper window that lives for
# the whole run starts it, without any pipe of a test, and keeps it up; the tests begin once the
# helper's window (and so the desktop) exists.
mkfifo "$work/keeper"
wine "$win64_build/tests/wine/window_helper.exe" <"$work/keeper" >"$work/keeper.out" 2>&1 &
exec {keeper_fd}>"$work/keeper"
for _ in $(seq 600); do
  grep -q '^window ' "$work/keeper.out" && break
  sleep 0.1
done
grep -q '^window ' "$work/keeper.out" || { echo "wine-test: the helper window did not open" >&2; exit 1; }
# The first 32-bit program in the prefix sets up what every 32-bit program then shares; one run
# of the 32-bit helper does it here, alone, rather than the first 32-bit test while others start
# programs beside it (a 32-bit agent started so has been seen to die at once with SIGSEGV).
wine "$win32_build/tests/wine/window_helper.exe" </dev/null >"$work/first32.out" 2>&1 ||
  { cat "$work/first32.out"; echo "wine-test: the first 32-bit program failed" >&2; exit 1; }
phase_done

phase "runs"
# A test that fails is run once more, its first failure kept in the log: under Wine on a loaded
# two-core machine a program has been seen to die before its first message (twice in some two
# hundred test runs here: SIGSEGV at its start, or an end without output), which a second run
# did not repeat. A test that fails twice fails the run.
ctest --test-dir "$linux_build" -L wine --output-on-failure -j"$test_jobs" --repeat until-pass:2
phase_done

# A build configured with -DMEDIA_AGENT_TESTS=ON (scripts/test.sh makes both so) has the test
# programs of the components over the platform doubles; each runs whole under Wine.
phase "test programs of the Windows builds"
for directory in "$win64_build" "$win32_build"; do
  programs=("$directory"/tests/*/*_tests.exe)
  if [ ! -e "${programs[0]}" ]; then
    echo "wine-test: $directory has no test programs (configured without MEDIA_AGENT_TESTS)"
    continue
  fi
  for program in "${programs[@]}"; do
    echo "-- ${program#"$root"/}"
    wine "$program" --gtest_brief=1 </dev/null
  done
done
phase_done
