#!/usr/bin/env bash
# deb_test.sh PACKAGE.deb
# Installs the Debian package with dpkg -i (its dependencies must be installed, as
# scripts/install-deps.sh leaves them), runs the installed media-agent-tool check on a private X
# server (it must find /usr/bin/media-agent beside itself and pass), and removes the package again
# on every way out. Needs root; otherwise it says so and skips with exit code 0.
set -euo pipefail
# shellcheck source=tests/install/private_display.sh
source "$(dirname "$0")/private_display.sh"
deb=$1
[ -f "$deb" ] || { echo "deb test: no package $deb" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "deb test: skipped: dpkg -i needs root (run as root to test $deb)"
  exit 0
fi
name=$(dpkg-deb --field "$deb" Package)
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
  echo "deb test: $name is installed on this machine already; remove it first" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/media-agent-deb.XXXXXX")
xvfb_pid=""
installed=0
cleanup() {
  local status=$?
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "$installed" -eq 1 ]; then
    dpkg -r "$name" >/dev/null || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "-- dpkg -i $deb (Depends: $(dpkg-deb --field "$deb" Depends))"
installed=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
[ -x /usr/bin/media-agent ] && [ -x /usr/bin/media-agent-tool ] || { echo "deb test: programs missing" >&2; exit 1; }

start_private_display "$work"
status=0
(cd / && media-agent-tool check) >"$work/check.log" 2>&1 || status=$?
cat "$work/check.log"
[ "$status" -eq 0 ] || { echo "deb test: check ended with exit code $status" >&2; exit 1; }
grep -qF "(/usr/bin/media-agent --self-test)" "$work/check.log" ||
  { echo "deb test: check did not run the packaged agent" >&2; exit 1; }
echo "deb test: passed"
