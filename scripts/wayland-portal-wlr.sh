#!/usr/bin/env bash
# Builds the wlroots portal backend (xdg-desktop-portal-wlr 0.7.0, Debian bookworm's source) with
# scripts/wayland/xdpw-shm-only.patch, or reuses the build already there when it is whole, and
# prints its directory. The patch lets a cast start when the compositor offers shared-memory
# frames only, as wlroots does with no GPU; the packaged program refuses such a cast.
#
#   scripts/wayland-portal-wlr.sh     makes or checks the build, prints its directory
#
# The directory holds libexec/xdg-desktop-portal-wlr and share/xdg-desktop-portal/portals/ with
# wlr.portal alone (a portal directory for XDG_DESKTOP_PORTAL_DIR).
#
# Environment: MEDIA_AGENT_XDPW_DIR (default /var/cache/media-agent/xdpw-0.7.0-shm, kept between
# runs on the same machine), MEDIA_AGENT_DEBIAN_MIRROR (see scripts/debian-mirror.sh).
#
# The build is whole when its marker names the source version and the patch's checksum: a build
# cut short has no marker and is made again. The source comes through a private apt directory
# with one deb-src entry, so the machine's apt sources stay as they are. About 5 s.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)

version=0.7.0-1
dir=${MEDIA_AGENT_XDPW_DIR:-/var/cache/media-agent/xdpw-0.7.0-shm}
patch_file="$scripts/wayland/xdpw-shm-only.patch"
marker="$dir/.media-agent-xdpw"
wanted="xdg-desktop-portal-wlr $version $(sha256sum "$patch_file" | cut -d' ' -f1)"

if [ -f "$marker" ] && [ "$(cat "$marker")" = "$wanted" ] && [ -x "$dir/libexec/xdg-desktop-portal-wlr" ]; then
  echo "$dir"
  exit 0
fi

for tool in meson ninja dpkg-source patch; do
  command -v "$tool" >/dev/null || {
    echo "wayland-portal-wlr: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC1091
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(bash "$scripts/debian-mirror.sh")
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
cat >"$work/apt/src.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(-o "Dir::Etc::SourceList=$work/apt/src.sources" -o "Dir::Etc::SourceParts=$work/apt/none"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o "APT::Sandbox::User=root")
echo "wayland-portal-wlr: fetching xdg-desktop-portal-wlr $version from $mirror ($suite)" >&2
apt-get "${apt_options[@]}" -q update >&2
(cd "$work/src" && apt-get "${apt_options[@]}" -q source "xdg-desktop-portal-wlr=$version" >&2)
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'xdg-desktop-portal-wlr-*' | head -n 1)
patch -d "$source_dir" -p1 --forward <"$patch_file" >&2

# Built beside the final directory and moved into place whole.
rm -rf "$dir.new"
meson setup "$work/build" "$source_dir" --prefix="$dir.new" --libexecdir=libexec --buildtype=release \
  -Dsystemd=disabled -Dman-pages=disabled >&2
ninja -C "$work/build" >&2
meson install -C "$work/build" --quiet >&2
echo "$wanted" >"$dir.new/.media-agent-xdpw"
rm -rf "$dir"
mv "$dir.new" "$dir"
echo "$dir"
