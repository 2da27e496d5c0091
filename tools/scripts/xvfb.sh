# Sourced by the scripts that need a virtual X display of their own.
#
# start_xvfb WIDTHxHEIGHT LOG: starts Xvfb at 24 bits on a display number the server picks and
# locks itself (-displayfd), so that tests started at the same time never share a display. Sets
# xvfb_pid and display and exports DISPLAY; returns 1 when no server comes up within 10 s.
start_xvfb() {
  local size=$1 log=$2 number_file
  number_file=$(mktemp) || return 1
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number_file" >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number=$(tr -dc 0-9 <"$number_file")
  rm -f "$number_file"
  if [ -z "$number" ]; then
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    return 1
  fi
  display=":$number"
  export DISPLAY=$display
}
