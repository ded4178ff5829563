#!/usr/bin/env bash
# Installs the dependencies, builds the tests' Wayland portal backend once (kept), builds and
# tests the Linux program (also under sanitizers, fuzzed for a short time, soaked for a minute
# on Xvfb and for 40 s on the headless Wayland desktop), builds it as Release with g++ (tested)
# and clang++ (the programs), then cross-builds the Windows program for x86-64 and for 32-bit
# x86 (and with clang for x86-64), makes the packages, installs the Debian one, and runs both
# Windows builds under Wine 8 (the host's) and Wine 10 (a Debian trixie root that
# scripts/wine10-root.sh makes once and keeps), with scripts/wine-test.sh. Every build treats
# warnings as errors. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/quietly.sh
source scripts/quietly.sh

bash scripts/install-deps.sh

jobs=$(nproc)
# The tests labelled `wayland` each start a headless Wayland desktop of their own
# (scripts/wayland-session.sh); its portal backend is built here once and kept.
echo "== The Wayland desktop's portal backend"
bash scripts/wayland-portal-wlr.sh >/dev/null

echo "== Linux build"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
cmake --build build/linux -j"$jobs"

echo "== Linux tests"
ctest --test-dir build/linux --output-on-failure -j"$jobs" -LE wine

echo "== Node.js client, and its live view in Chromium"
(cd clients/node && MEDIA_AGENT_PATH="$PWD/../../build/linux/src/app/media-agent" npm test)

echo "== Sanitizers, fuzzing and a short soak"
bash scripts/sanitizers.sh
bash scripts/fuzz.sh 12
SOAK_BUILD_DIR=build/linux bash scripts/soak.sh 60
SOAK_BUILD_DIR=build/linux SOAK_SOURCE=wayland bash scripts/soak.sh 40

# Release (-O3) brings warnings that RelWithDebInfo does not. The g++ build is tested; the
# clang++ build makes the programs only, which keeps CI within its time on two cores.
echo "== Release build, g++: programs and tests"
quietly cmake --preset linux-release-gcc -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
quietly cmake --build --preset linux-release-gcc -j"$jobs"
ctest --preset linux-release-gcc -j"$jobs"
echo "== Release build, clang++: programs"
quietly cmake --preset linux-release-clang -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON
quietly cmake --build --preset linux-release-clang -j"$jobs" --target media-agent media-agent-tool

# Both Windows builds make every target, their test programs over the doubles included, over a
# GoogleTest built here with the same toolchain from Debian's sources; scripts/wine-test.sh runs
# them. The 32-bit run is where the components meet 32-bit sizes and alignment.
for target in x86_64 i686; do
  echo "== Windows build ($target), with GoogleTest for it"
  gtest_win="$PWD/build/gtest-win-$target"
  quietly cmake -S /usr/src/googletest -B "$gtest_win" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-$target.cmake" -DCMAKE_INSTALL_PREFIX="$gtest_win/install"
  quietly cmake --build "$gtest_win" -j"$jobs"
  quietly cmake --install "$gtest_win"
  cmake -S . -B "build/win-$target" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-w64-$target.cmake" \
    -DMEDIA_AGENT_TESTS=ON -DGTest_DIR="$gtest_win/install/lib/cmake/GTest"
  cmake --build "build/win-$target" -j"$jobs"
done
echo "== Windows build with clang (x86_64): programs"
quietly cmake -S . -B build/win-clang-x86_64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/clang-mingw-w64-x86_64.cmake
quietly cmake --build build/win-clang-x86_64 -j"$jobs" --target media-agent media-agent-tool

echo "== Packages, and the Debian package installed"
bash scripts/package.sh
bash tests/install/deb_test.sh out/packages/media-agent_*_amd64.deb

echo "== Windows programs under Wine 8 and Wine 10"
bash scripts/wine-test.sh --wine all

echo "== all builds and tests passed"
