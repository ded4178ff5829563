#!/usr/bin/env bash
# Installs every Debian package that building and testing media-agent needs. The list below is
# the only one: add a package here when the build or a test starts to need it.
# With --wine it also installs Wine for both architectures, with the GStreamer plugins that its
# Media Foundation decoder needs in each, to run the Windows programs (scripts/wine-test.sh).
set -euo pipefail

with_wine=0
for argument in "$@"; do
  case "$argument" in
    --wine) with_wine=1 ;;
    *) echo "usage: $0 [--wine]" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  # the build
  cmake
  g++
  pkg-config
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  # the Debian package (scripts/package.sh): CPack reads its dependencies with dpkg-shlibdeps
  dpkg-dev
  # the Linux platform: X11 over XCB, H.264 through libavcodec and libx264
  libxcb1-dev
  libxcb-shm0-dev
  libxcb-damage0-dev
  libxcb-randr0-dev
  libxcb-xfixes0-dev
  libxcb-render0-dev
  libavcodec-dev
  libavutil-dev
  libswscale-dev
  libx264-dev
  libx264-164
  # the tests: a private X server, the ffmpeg and ffprobe tools as an independent decoder,
  # the X utilities that scripts use to look at and paint a screen
  libgtest-dev
  libgmock-dev
  xvfb
  ffmpeg
  x11-utils
  x11-xserver-utils
  # the Linux platform on a Wayland session: the portal's D-Bus through sd-bus, PipeWire
  libpipewire-0.3-dev
  libsystemd-dev
  # the tests' headless Wayland desktop (scripts/wayland-session.sh): sway with swaybg, grim to
  # read its screen back, PipeWire and WirePlumber, the desktop portal with its permission store
  # and GStreamer's PipeWire source (the portal client that a Linux user would run);
  # the Wayland client library and protocols for the tests' painter program
  sway
  swaybg
  grim
  pipewire
  pipewire-bin
  wireplumber
  xdg-desktop-portal
  dbus-daemon
  gstreamer1.0-pipewire
  gstreamer1.0-tools
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-ugly
  python3-gi
  libwayland-dev
  wayland-protocols
  # the wlroots portal backend, rebuilt from Debian's source (scripts/wayland-portal-wlr.sh)
  meson
  ninja-build
  patch
  libinih-dev
  libgbm-dev
  libdrm-dev
  # the benchmarks (-DMEDIA_AGENT_BENCH=ON)
  libbenchmark-dev
  libyuv-dev
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes, and LLVM's
  # symboliser and coverage tools
  clang
  libclang-rt-14-dev
  llvm
  # the Node.js client's browser test (clients/node)
  chromium
)

# wine32 comes from the i386 architecture; the 32-bit program needs the i386 plugins as well.
GSTREAMER_PLUGINS=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav)
# debootstrap makes the Debian trixie root with Wine 10 (scripts/wine10-root.sh).
WINE_PACKAGES=(wine wine64 wine32:i386 xvfb debootstrap "${GSTREAMER_PLUGINS[@]}" "${GSTREAMER_PLUGINS[@]/%/:i386}")
if [ "$with_wine" -eq 1 ]; then
  PACKAGES+=("${WINE_PACKAGES[@]}")
fi

# The Node.js client's own packages, from its lockfile.
if command -v npm > /dev/null; then
  echo "install-deps: npm ci in clients/node"
  (cd "$(dirname "$0")/../clients/node" && npm ci --no-audit --no-fund --loglevel=error)
fi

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
if [ "$with_wine" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y "${PACKAGES[@]}"
