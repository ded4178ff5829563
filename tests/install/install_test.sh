#!/usr/bin/env bash
# install_test.sh BUILD_DIR CXX [CXXFLAGS [LDFLAGS]]
# Installs BUILD_DIR into a fresh prefix, checks the installed files, builds tests/install/consumer
# against the prefix (CMake package, then pkg-config) and runs it with the installed agent, then
# runs the installed media-agent-tool's check from the PATH, without --agent, on a private X
# server: it must pick the agent beside itself and pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/install/private_display.sh
source "$here/private_display.sh"
build=$1
cxx=$2
cxxflags=${3:-}
ldflags=${4:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/media-agent-install.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

echo "-- cmake --install $build --prefix $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for file in bin/media-agent bin/media-agent-tool include/media-agent/client/agent_client.h \
  include/media-agent/protocol/message_header.h share/doc/media-agent/LICENSE; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
config=$(find "$prefix" -name MediaAgentClientConfig.cmake)
pc=$(find "$prefix" -name media-agent-client.pc)
library=$(find "$prefix" -name 'libmedia-agent-client.*' | head -n 1)
[ -n "$config" ] && [ -n "$pc" ] && [ -n "$library" ] || fail "no CMake package, pkg-config file or library"

echo "-- consumer through find_package(MediaAgentClient)"
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; exit 1; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; exit 1; }
"$work/consumer/consumer" "$prefix/bin/media-agent"

echo "-- consumer through pkg-config"
read -r -a pc_flags <<<"$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs media-agent-client)"
read -r -a extra_flags <<<"$cxxflags $ldflags"
"$cxx" -std=c++20 "${extra_flags[@]}" "$here/consumer/main.cpp" "${pc_flags[@]}" -o "$work/consumer-pc"
# pkg-config names no run-time path for a shared library outside the system's directories.
LD_LIBRARY_PATH="$(dirname "$library")" "$work/consumer-pc" "$prefix/bin/media-agent"

echo "-- media-agent-tool check from the PATH"
start_private_display "$work"
status=0
PATH="$prefix/bin:$PATH" media-agent-tool check >"$work/check.log" 2>&1 ||
  status=$?
cat "$work/check.log"
[ "$status" -eq 0 ] || fail "check ended with exit code $status"
grep -qF "($prefix/bin/media-agent --self-test)" "$work/check.log" || fail "check did not run the installed agent"
echo "install test: passed"
