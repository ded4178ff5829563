#!/usr/bin/env bash
# Prints the Debian mirror that scripts fetch from: MEDIA_AGENT_DEBIAN_MIRROR when set, else the
# first Debian mirror of this machine's apt sources, else deb.debian.org.
set -euo pipefail

mirror=${MEDIA_AGENT_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null |
           head -n 1 | tr -d ' ' || true)
fi
echo "${mirror:-http://deb.debian.org/debian}"
