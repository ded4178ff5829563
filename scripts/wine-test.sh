#!/usr/bin/env bash
# Runs the Windows program of both architectures for real under Wine, under each of two Wines:
# Wine 8 of the host (Debian bookworm: no H.264 encoder, no desktop duplication, Direct2D that
# does not reach the screen) and Wine 10 of a Debian trixie root (scripts/wine10-root.sh: the
# Microsoft H.264 encoder over GStreamer, Direct2D on the screen). The tests find out by probing
# what the Wine at hand offers and expect the road that it opens.
#   1. installs Wine 8 for x86-64 and 32-bit x86 with the GStreamer plugins of both
#      (scripts/install-deps.sh --wine), and makes or reuses the Wine 10 root;
#   2. cross-builds the Windows program and its helper programs for both architectures;
#   3. builds the test driver (wine_tests) in the Linux build, configured with
#      -DMEDIA_AGENT_WINE_TESTS=ON and the two Windows build directories;
#   then for each Wine, in a run of its own:
#   4. starts a private X server and makes a fresh Wine prefix (after wine32 is installed: a
#      prefix made before cannot start 32-bit programs);
#   5. runs the tests labelled "wine" with CTest;
#   6. under Wine 8, runs each build's test programs over the platform doubles, where the build
#      was configured with them (-DMEDIA_AGENT_TESTS=ON, as scripts/test.sh does): they exercise
#      the doubles and the C runtime, not what the Wine offers, so one Wine is enough.
# Wine 10's run happens in a private mount namespace: the root gets /proc, /sys, /dev, a /tmp of
# its own, the X server's socket directory and the repository, the build directories and the
# run's directory at the same paths as on the host. The driver runs on the host and starts every
# Windows program through a wrapper that runs Wine 10 chrooted there, in the same directory and
# environment (MEDIA_AGENT_WINE_PROGRAM names it); the Wine server lives in the root too.
# The Wine server and the X server that a run started are ended on every way out, failures
# included, the prefix is removed, and the namespace's end takes its mounts with it. Each run
# and the whole print how long each phase took.
#
#   scripts/wine-test.sh [--wine 8|10|all]      all (the default) runs both, 8 first
#
# Environment: WINE_TEST_LINUX_BUILD, WINE_TEST_WIN64_BUILD, WINE_TEST_WIN32_BUILD (build
# directories; default build/linux, build/win-x86_64, build/win-i686, the ones scripts/test.sh
# makes), WINE_TEST_JOBS (tests run at once; default 4), MEDIA_AGENT_WINE10_ROOT (see
# scripts/wine10-root.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

linux_build=$(realpath -m "${WINE_TEST_LINUX_BUILD:-build/linux}")
win64_build=$(realpath -m "${WINE_TEST_WIN64_BUILD:-build/win-x86_64}")
win32_build=$(realpath -m "${WINE_TEST_WIN32_BUILD:-build/win-i686}")
test_jobs=${WINE_TEST_JOBS:-4}
build_jobs=$(nproc)
export WINE_TEST_LINUX_BUILD=$linux_build WINE_TEST_WIN64_BUILD=$win64_build WINE_TEST_WIN32_BUILD=$win32_build

timings=()
phase_name=""
phase() {
  phase_name=$1
  phase_start=$(date +%s)
  echo "== wine${wine_version:+ $wine_version}: $phase_name"
}
phase_done() {
  timings+=("$phase_name: $(($(date +%s) - phase_start)) s${1:-}")
  phase_name=""
}
print_timings() {
  if [ ${#timings[@]} -gt 0 ]; then
    echo "== wine${wine_version:+ $wine_version}: time taken"
    printf '   %s\n' "${timings[@]}"
  fi
}

wine_version=""
if [ "${1:-}" = "--run" ]; then
  # One Wine's run (steps 4 to 6), started by this script itself: --run 8, or --run 10 ROOT
  # inside the mount namespace.
  wine_version=$2
  wine10_root=${3:-}
else
  wines=(8 10)
  case "${1:-}" in
    "") ;;
    --wine)
      case "${2:-}" in
        8 | 10) wines=("$2") ;;
        all) ;;
        *) echo "usage: scripts/wine-test.sh [--wine 8|10|all]" >&2; exit 2 ;;
      esac ;;
    *) echo "usage: scripts/wine-test.sh [--wine 8|10|all]" >&2; exit 2 ;;
  esac

  # shellcheck disable=SC2317  # called by the trap
  outer_cleanup() {
    local status=$?
    set +e
    [ -n "$phase_name" ] && phase_done " (ended by a failure)"
    print_timings
    exit "$status"
  }
  trap outer_cleanup EXIT
  trap 'exit 130' INT TERM

  phase "install"
  bash scripts/install-deps.sh --wine
  if [[ " ${wines[*]} " == *" 10 "* ]]; then
    wine10_root=$(bash scripts/wine10-root.sh)
  fi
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

  failed=()
  for version in "${wines[@]}"; do
    phase "Wine $version run"
    if [ "$version" = 8 ]; then
      bash "$0" --run 8 || failed+=(8)
    else
      # The namespace's mounts end with its last process: nothing is left mounted on the host.
      unshare --mount --propagation private bash "$0" --run 10 "$wine10_root" || failed+=(10)
    fi
    phase_done
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "wine-test: the run under Wine ${failed[*]} failed" >&2
    exit 1
  fi
  exit 0
fi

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
  print_timings
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$wine_version" = 10 ]; then
  phase "Wine 10 root mounted"
  [ -f "$wine10_root/.media-agent-wine10" ] || { echo "wine-test: $wine10_root is not a whole Wine 10 root" >&2; exit 1; }
  mount -t proc proc "$wine10_root/proc"
  mount --rbind /sys "$wine10_root/sys" && mount --make-rslave "$wine10_root/sys"
  mount --rbind /dev "$wine10_root/dev" && mount --make-rslave "$wine10_root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$wine10_root/tmp"
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
  # Each directory at its own path; one inside another that is already there comes with it.
  # Mount points outside /tmp stay behind in the root as empty directories, for the next run.
  shared=()
  for directory in /tmp/.X11-unix "$root" "$linux_build" "$win64_build" "$win32_build" "$work"; do
    for earlier in "${shared[@]}"; do
      [[ "$directory/" == "$earlier/"* ]] && continue 2
    done
    mkdir -p "$wine10_root$directory"
    mount --bind "$directory" "$wine10_root$directory"
    shared+=("$directory")
  done
  # wine, wineserver and wineboot of the root, in the caller's directory and environment.
  mkdir "$work/bin"
  for program in wine wineserver wineboot; do
    cat >"$work/bin/$program" <<WRAPPER
#!/bin/sh
exec chroot "$wine10_root" /bin/sh -c 'cd "\$1" 2>/dev/null || cd /; shift; exec "\$@"' sh "\$PWD" /usr/bin/$program "\$@"
WRAPPER
    chmod +x "$work/bin/$program"
  done
  export PATH="$work/bin:$PATH"
  phase_done
fi
export MEDIA_AGENT_WINE_PROGRAM
MEDIA_AGENT_WINE_PROGRAM=$(command -v wine)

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
ctest --test-dir "$linux_build" -L wine --output-on-failure -j"$test_jobs" --repeat until-pass:2 |
  tee "$work/ctest.log"
# The tests follow what the probe finds, so a Wine that lost a road would only make them skip.
# The trixie root is made for the encoder and for Direct2D on the screen: there, a skip fails
# the run.
if [ "$wine_version" = 10 ] && grep -q '(Skipped)' "$work/ctest.log"; then
  echo "wine-test: Wine 10 should offer the H.264 encoder and Direct2D on the screen, but tests skipped" >&2
  exit 1
fi
phase_done

# A build configured with -DMEDIA_AGENT_TESTS=ON (scripts/test.sh makes both so) has the test
# programs of the components over the platform doubles; each runs whole under Wine 8.
if [ "$wine_version" = 8 ]; then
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
fi
