#!/usr/bin/env bash
# Makes a Debian trixie root with Wine 10 for both architectures and the GStreamer plugins that
# its Media Foundation encoder and decoder run on, or reuses the one already there when it is
# whole. Bookworm's Wine 8 has no H.264 encoder; trixie's has one (over GStreamer's x264), and
# draws Direct2D into another process's window: the Windows program's success path.
#
#   scripts/wine10-root.sh            makes or checks the root, prints its directory
#
# Environment: MEDIA_AGENT_WINE10_ROOT (the directory; default /var/cache/media-agent/wine10-trixie,
# kept between runs on the same machine), MEDIA_AGENT_DEBIAN_MIRROR (default: the mirror of this
# machine's apt sources, else deb.debian.org).
#
# The root is whole when its marker names the package list below: a root whose making was cut
# short has no marker and is made again from nothing. Making one takes about a minute and 4 GB.
set -euo pipefail

root=${MEDIA_AGENT_WINE10_ROOT:-/var/cache/media-agent/wine10-trixie}
marker="$root/.media-agent-wine10"

GSTREAMER=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
           gstreamer1.0-plugins-ugly gstreamer1.0-libav)
PACKAGES=(wine wine64 wine32:i386 xvfb x11-utils xauth "${GSTREAMER[@]}" "${GSTREAMER[@]/%/:i386}")
wanted="trixie ${PACKAGES[*]}"

if [ -f "$marker" ] && [ "$(cat "$marker")" = "$wanted" ]; then
  echo "$root"
  exit 0
fi

mirror=$(bash "$(dirname "$0")/debian-mirror.sh")

if [ "$(id -u)" -ne 0 ]; then
  echo "wine10-root: making the root needs root (debootstrap, chroot)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || {
  echo "wine10-root: debootstrap is missing (scripts/install-deps.sh --wine installs it)" >&2
  exit 1
}

echo "wine10-root: making $root from $mirror" >&2
rm -rf "$root"
mkdir -p "$(dirname "$root")"
debootstrap --variant=minbase trixie "$root" "$mirror" >&2

# The package installs run with the kernel's file systems mounted, and only while they run.
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" && mounted+=("$root/sys")
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted+=("$root/dev")

in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }
in_root dpkg --add-architecture i386
in_root apt-get update >&2
in_root apt-get install -y --no-install-recommends "${PACKAGES[@]}" >&2
in_root apt-get clean
echo "$wanted" >"$marker"
echo "$root"
