# Sourced by the fuzz, sanitizer and soak scripts.
# quietly COMMAND...: runs a build step without its output; on failure its last lines show why.
quietly() {
  local log
  log=$(mktemp)
  "$@" >"$log" 2>&1 || { tail -n 60 "$log"; rm -f "$log"; return 1; }
  rm -f "$log"
}
