#!/usr/bin/env bash
# Makes the packages of the programs into out/packages/: the Debian package of the Linux build
# (media-agent_VERSION_ARCH.deb, dependencies read off the programs' shared libraries) and a zip
# of each Windows build (media-agent-VERSION-windows-ARCH.zip: the agent, the tool, the licence
# and the protocol). Each build directory is configured (keeping the options it has) and its
# programs built first, which does nothing after scripts/test.sh; then CPack packs its
# `programs` component.
#
# Environment: PACKAGE_LINUX_BUILD, PACKAGE_WIN64_BUILD, PACKAGE_WIN32_BUILD (build directories;
# default build/linux, build/win-x86_64, build/win-i686), PACKAGE_JOBS (build jobs; nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${PACKAGE_JOBS:-$(nproc)}
out=$root/out/packages
mkdir -p "$out"

package() {  # package DIR [CMAKE OPTIONS...]
  local dir=$1
  shift
  echo "== package: $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target media-agent media-agent-tool
  (cd "$dir" && cpack -B "$out" -C RelWithDebInfo >/dev/null)
}

package "${PACKAGE_LINUX_BUILD:-build/linux}"
for target in x86_64 i686; do
  case $target in
    x86_64) dir=${PACKAGE_WIN64_BUILD:-build/win-x86_64} ;;
    i686) dir=${PACKAGE_WIN32_BUILD:-build/win-i686} ;;
  esac
  package "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$target.cmake"
done
rm -rf "$out/_CPack_Packages"
echo "== packages in out/packages:"
ls -1 "$out"
