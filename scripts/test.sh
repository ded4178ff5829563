#!/usr/bin/env bash
# Installs the dependencies, builds and tests the Linux program (also under sanitizers, fuzzed
# for a short time and soaked for a minute), then cross-builds the Windows
# program for x86-64 and for 32-bit x86 and runs both under Wine (scripts/wine-test.sh). Exits
# non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
echo "== Linux build"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/linux -j"$jobs"

echo "== Linux tests"
ctest --test-dir build/linux --output-on-failure -j"$jobs" -LE wine

echo "== Node.js client, and its live view in Chromium"
(cd clients/node && MEDIA_AGENT_PATH="$PWD/../../build/linux/src/app/media-agent" npm test)

echo "== Sanitizers, fuzzing and a short soak"
bash scripts/sanitizers.sh
bash scripts/fuzz.sh 12
SOAK_BUILD_DIR=build/linux bash scripts/soak.sh 60

for target in x86_64 i686; do
  echo "== Windows build ($target)"
  cmake -S . -B "build/win-$target" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-w64-$target.cmake"
  cmake --build "build/win-$target" -j"$jobs"
done

echo "== Windows programs under Wine"
bash scripts/wine-test.sh

echo "== all builds and tests passed"
