# shellcheck shell=bash
# Sourced by the install tests.
# start_private_display WORK: starts an Xvfb that picks a free display itself, waits until it
# names the display, then exports DISPLAY and sets xvfb_pid (the caller ends it); WORK holds its
# files. Fails when the server does not start.
start_private_display() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    echo "the X server did not start" >&2
    return 1
  fi
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
}
