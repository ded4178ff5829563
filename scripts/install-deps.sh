#!/usr/bin/env bash
# Installs every Debian package that building and testing media-agent needs. The list below is
# the only one: add a package here when the build or a test starts to need it.
set -euo pipefail

PACKAGES=(
  cmake
  g++
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  libavcodec-dev
  libavutil-dev
  libswscale-dev
  libx264-164
  ffmpeg
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages are installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y "${PACKAGES[@]}"
