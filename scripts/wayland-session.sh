#!/usr/bin/env bash
# A headless Wayland desktop that answers the desktop portal's ScreenCast interface, for tests:
# sway (headless backend, pixman renderer, one 1280x720 output HEADLESS-1), PipeWire, WirePlumber,
# xdg-permission-store, xdg-desktop-portal and the wlroots portal backend
# (scripts/wayland-portal-wlr.sh), on a private session bus whose service directory is empty, so
# nothing starts behind the stack's back. Everything lives in one directory and ends with it.
#
#   wayland-session.sh start [--dir DIR] [--owner PID] [--refuse]
#       starts the stack, waits until the portal answers, prints `export NAME='value'` lines for
#       a client (eval them) and writes the same as NAME=value lines to DIR/env. With --owner the
#       stack stops by itself once process PID has ended. With --refuse every cast's Start is
#       refused, as when the user closes the portal's dialog.
#   wayland-session.sh stop [--dir DIR]
#       stops every process of the stack (TERM, then KILL) and removes DIR.
#   wayland-session.sh run [--dir DIR] -- COMMAND...
#       starts the stack, runs COMMAND in its environment, stops the stack on every way out and
#       exits with COMMAND's status.
#   wayland-session.sh paint COLOUR [--dir DIR]
#       fills the output with COLOUR (#rrggbb) and returns once the screen shows it.
#   wayland-session.sh pixel X Y [--dir DIR]
#       prints the colour (#rrggbb) at X,Y as the compositor shows it (read with grim).
#
# DIR defaults to $MEDIA_AGENT_WAYLAND_DIR for stop, paint and pixel, and to a new directory
# under /tmp for start and run. DIR/logs holds each process's output; DIR/pids the pids.
#
# Users: sway refuses to run as root, so for a root caller it runs as
# $MEDIA_AGENT_WAYLAND_COMPOSITOR_USER (default nobody) in a runtime directory of its own, with
# its socket linked into the clients' runtime directory. Everything else runs as the caller:
# xdg-desktop-portal serves only callers that it can inspect through /proc/PID/root, so the
# capturing program must run as the portal's user.
#
# Environment: MEDIA_AGENT_WAYLAND_TIMEOUT (seconds each step may take, default 20),
# MEDIA_AGENT_XDPW_DIR (see scripts/wayland-portal-wlr.sh).
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
self="$scripts/$(basename "$0")"
timeout_s=${MEDIA_AGENT_WAYLAND_TIMEOUT:-20}
output_name=HEADLESS-1

fail() {
  echo "wayland-session: $*" >&2
  exit 1
}

usage() {
  sed -n '/^#   wayland-session.sh/,/^# DIR/p' "$self" | sed -e 's/^# \{0,1\}//' -e '/^DIR/d' >&2
  exit 2
}

# ---- the stack's directory

pid_of() { awk -v name="$1" '$1 == name { print $2 }' "$dir/pids"; }

record_pid() { echo "$1 $2" >>"$dir/pids"; }

show_log() {
  local log="$dir/logs/$1.log"
  [ -f "$log" ] || return 0
  echo "---- $1 (last lines of $log)" >&2
  tail -n 20 "$log" >&2
}

# Polls CONDITION (a command) until it holds; fails when NAME's process has ended or the time is up.
wait_until() {
  local name=$1
  shift
  local pid deadline=$((SECONDS + timeout_s))
  pid=$(pid_of "$name")
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      show_log "$name"
      fail "$name ended during start-up"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      show_log "$name"
      fail "$name not ready after ${timeout_s}s"
    fi
    sleep 0.02
  done
}

# Starts a daemon of the stack in a session of its own with its output in DIR/logs/NAME.log.
launch() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$dir/logs/$name.log" 2>&1 &
  record_pid "$name" $!
}

bus_has_name() {
  dbus-send --bus="$bus_address" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}

portal_answers() {
  dbus-send --bus="$bus_address" --print-reply=literal --dest=org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.portal.ScreenCast string:version >/dev/null 2>&1
}

# ---- start

write_configs() {
  mkdir -p "$dir/bus/services"
  cat >"$dir/bus/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/bus/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  cat >"$compositor_dir/sway.conf" <<EOF
output $output_name mode --custom 1280x720 position 0 0 bg #000000 solid_color
default_border none
xwayland disable
focus_follows_mouse no
EOF
  mkdir -p "$dir/home/config/xdg-desktop-portal-wlr"
  cat >"$dir/home/config/xdg-desktop-portal-wlr/config" <<EOF
[screencast]
output_name=$output_name
max_fps=60
EOF
  if [ "$refuse" -eq 1 ]; then
    # The chooser that the backend asks for an output picks none, as a user closing the dialog.
    printf 'chooser_type=dmenu\nchooser_cmd=false\n' >>"$dir/home/config/xdg-desktop-portal-wlr/config"
  else
    echo chooser_type=none >>"$dir/home/config/xdg-desktop-portal-wlr/config"
  fi
}

start() {
  local owner=$1 xdpw
  xdpw=$(bash "$scripts/wayland-portal-wlr.sh")
  if [ -z "$dir" ]; then
    dir=$(mktemp -d /tmp/media-agent-wayland.XXXXXX)
  else
    [ -e "$dir/pids" ] && fail "$dir holds a stack already (stop it first)"
    mkdir -p "$dir"
  fi
  dir=$(cd "$dir" && pwd)
  # The compositor's user reaches its own directory through this one.
  chmod 0711 "$dir"
  run="$dir/run"
  compositor_dir="$dir/compositor"
  mkdir -p "$run" "$compositor_dir" "$dir/logs" "$dir/home"/{config,data,state,cache}
  chmod 0700 "$run" "$compositor_dir"
  : >"$dir/pids"
  bus_address="unix:path=$run/bus"
  write_configs

  local compositor_user=()
  if [ "$(id -u)" -eq 0 ]; then
    local user=${MEDIA_AGENT_WAYLAND_COMPOSITOR_USER:-nobody}
    chown "$user:" "$compositor_dir" "$compositor_dir/sway.conf"
    compositor_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  fi

  if [ -n "$owner" ]; then
    # Started first so that a start cut short is cleaned up as well.
    # shellcheck disable=SC2016 # the watcher expands its own arguments
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.25; done; exec bash "$2" stop --dir "$3"' \
      watcher "$owner" "$self" "$dir" </dev/null >"$dir/logs/watcher.log" 2>&1 &
    record_pid watcher $!
  fi

  local common=(env -i PATH="$PATH" LANG=C.UTF-8 HOME="$dir/home" XDG_RUNTIME_DIR="$run"
                XDG_CONFIG_HOME="$dir/home/config" XDG_DATA_HOME="$dir/home/data"
                XDG_STATE_HOME="$dir/home/state" XDG_CACHE_HOME="$dir/home/cache"
                DBUS_SESSION_BUS_ADDRESS="$bus_address" XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland)

  launch dbus dbus-daemon --nofork --nopidfile --config-file="$dir/bus/session.conf"
  wait_until dbus test -S "$run/bus"

  launch sway "${compositor_user[@]}" env -i PATH="$PATH" HOME="$compositor_dir" XDG_RUNTIME_DIR="$compositor_dir" \
    WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$compositor_dir/sway.conf"
  compositor_socket() { compgen -G "$compositor_dir/wayland-*[0-9]" >/dev/null && compgen -G "$compositor_dir/sway-ipc.*.sock" >/dev/null; }
  wait_until sway compositor_socket
  local socket ipc
  socket=$(compgen -G "$compositor_dir/wayland-*[0-9]" | head -n 1)
  ipc=$(compgen -G "$compositor_dir/sway-ipc.*.sock" | head -n 1)
  ln -s "$socket" "$run/$(basename "$socket")"
  local wayland_display
  wayland_display=$(basename "$socket")
  output_ready() { SWAYSOCK="$ipc" swaymsg -t get_outputs 2>/dev/null | grep -q "\"$output_name\""; }
  wait_until sway output_ready

  local session=("${common[@]}" WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$ipc")
  launch permission-store "${session[@]}" /usr/libexec/xdg-permission-store --replace
  launch pipewire "${session[@]}" pipewire
  wait_until pipewire test -S "$run/pipewire-0"
  launch wireplumber "${session[@]}" wireplumber
  wait_until permission-store bus_has_name org.freedesktop.impl.portal.PermissionStore

  launch portal-wlr "${session[@]}" "$xdpw/libexec/xdg-desktop-portal-wlr" \
    --config "$dir/home/config/xdg-desktop-portal-wlr/config"
  wait_until portal-wlr bus_has_name org.freedesktop.impl.portal.desktop.wlr
  launch portal "${session[@]}" XDG_DESKTOP_PORTAL_DIR="$xdpw/share/xdg-desktop-portal/portals" \
    /usr/libexec/xdg-desktop-portal --replace
  wait_until portal portal_answers
  # WirePlumber has no bus name to wait for; its session is what links a consumer to the cast.
  wireplumber_ready() { "${session[@]}" pw-cli ls Client 2>/dev/null | grep -qi 'application.name = "WirePlumber"'; }
  wait_until wireplumber wireplumber_ready

  {
    echo "MEDIA_AGENT_WAYLAND_DIR=$dir"
    echo "XDG_RUNTIME_DIR=$run"
    echo "PIPEWIRE_RUNTIME_DIR=$run"
    echo "WAYLAND_DISPLAY=$wayland_display"
    echo "DBUS_SESSION_BUS_ADDRESS=$bus_address"
    echo "XDG_SESSION_TYPE=wayland"
    echo "XDG_CURRENT_DESKTOP=sway"
    echo "XDG_STATE_HOME=$dir/home/state"
    echo "SWAYSOCK=$ipc"
  } >"$dir/env"
  sed -e "s/'/'\\\\''/g" -e "s/^\([A-Z_]*\)=\(.*\)$/export \1='\2'/" "$dir/env"
}

# ---- stop

stop() {
  [ -f "$dir/pids" ] || fail "no stack in $dir"
  local name pid pids=() me=$$
  # The watcher goes first (unless it is the one stopping), then the stack in reverse order.
  while read -r name pid; do
    if [ "$name" = watcher ]; then
      [ "$pid" = "$PPID" ] || [ "$pid" = "$me" ] || kill "$pid" 2>/dev/null || true
      continue
    fi
    pids=("$pid" "${pids[@]}")
  done <"$dir/pids"
  for pid in "${pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  local deadline=$((SECONDS + 5)) alive
  while :; do
    alive=()
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != Z ] && alive+=("$pid")
    done
    [ ${#alive[@]} -eq 0 ] && break
    if [ "$SECONDS" -ge "$deadline" ]; then
      for pid in "${alive[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
      break
    fi
    sleep 0.05
  done
  rm -rf "$dir"
}

# ---- painting and reading the screen

load_env() {
  [ -f "$dir/env" ] || fail "no running stack in $dir"
  set -a
  # shellcheck disable=SC1091
  . "$dir/env"
  set +a
}

pixel() {
  grim -g "$1,$2 1x1" -t ppm - | tail -c 3 | od -An -tx1 | tr -d ' \n' | sed 's/^/#/'
  echo
}

paint() {
  local colour=$1
  [[ "$colour" =~ ^#[0-9a-fA-F]{6}$ ]] || fail "a colour is #rrggbb, not $colour"
  colour=${colour,,}
  swaymsg output "$output_name" bg "$colour" solid_color >/dev/null
  local deadline=$((SECONDS + timeout_s))
  until [ "$(pixel 640 360)" = "$colour" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the screen does not show $colour after ${timeout_s}s"
    sleep 0.02
  done
}

# ---- arguments

command=${1:-}
[ -n "$command" ] || usage
shift
dir=""
owner=""
refuse=0
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --owner) owner=$2; shift 2 ;;
    --refuse) refuse=1; shift ;;
    --) shift; positional+=("$@"); break ;;
    *) positional+=("$1"); shift ;;
  esac
done

case "$command" in
  start)
    [ ${#positional[@]} -eq 0 ] || usage
    # A start that fails half-way stops what it had started.
    trap 'status=$?; if [ "$status" -ne 0 ] && [ -f "${dir:-/nonexistent}/pids" ]; then stop; fi' EXIT
    start "$owner"
    ;;
  stop)
    dir=${dir:-${MEDIA_AGENT_WAYLAND_DIR:-}}
    [ -n "$dir" ] || fail "stop needs --dir or MEDIA_AGENT_WAYLAND_DIR"
    stop
    ;;
  run)
    [ ${#positional[@]} -gt 0 ] || usage
    trap 'stop' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    start "" >/dev/null
    load_env
    status=0
    "${positional[@]}" || status=$?
    exit "$status"
    ;;
  paint | pixel)
    dir=${dir:-${MEDIA_AGENT_WAYLAND_DIR:-}}
    [ -n "$dir" ] || fail "$command needs --dir or MEDIA_AGENT_WAYLAND_DIR"
    load_env
    if [ "$command" = paint ]; then
      [ ${#positional[@]} -eq 1 ] || usage
      paint "${positional[0]}"
    else
      [ ${#positional[@]} -eq 2 ] || usage
      pixel "${positional[0]}" "${positional[1]}"
    fi
    ;;
  *) usage ;;
esac
