#!/usr/bin/env bash
# The player as a screen saver on a virtual X display: a copy named vornplay.scr that carries a
# sample movie answers /c and a bare /p, draws inside a window given by /p ID, -window-id ID,
# XSCREENSAVER_WINDOW or -root (scaled to that window, leaving it in place when it ends), and with
# /s covers the screen in black with the movie in the middle until the mouse has moved six times.
#
#   saver_test.sh VORN VORNPLAY SAVER_HELPER
#
# VORN makes the sample movie, VORNPLAY is the Linux player, SAVER_HELPER the test's helper
# (tests/programs/saver_helper.cpp). SAVER_KEEP=1 keeps the work directory.
set -uo pipefail

fail() { echo "saver_test: $*" >&2; exit 1; }

[ $# -eq 3 ] || fail "usage: saver_test.sh VORN VORNPLAY SAVER_HELPER"
vorn=$1
player=$2
helper=$3
for tool in Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian: xvfb, xdotool, x11-utils, imagemagick)"
done
for program in "$vorn" "$player" "$helper"; do
  [ -x "$program" ] || fail "no program at $program"
done

work=$(mktemp -d)
xvfb_pid=""
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ "${SAVER_KEEP:-0}" = 1 ] && echo "saver_test: kept $work" || rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb.sh"
start_xvfb 640x480 "$work/xvfb.log" || fail "Xvfb did not start"
unset XSCREENSAVER_WINDOW SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
# SDL and the X libraries keep memory until the end; in a sanitizer build the leak check would count
# it against the player.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

"$vorn" encode --sample "$work/sample.vrn" >/dev/null || fail "vorn encode --sample failed"
saver=$work/vornplay.scr
"$helper" bundle "$player" "$work/sample.vrn" "$saver" || fail "cannot make the screen-saver copy"
chmod +x "$saver"

failures=0
check() {
  if eval "$2"; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

# The mean brightness (0-1) of a screenshot region: WINDOW [GEOMETRY].
brightness() {
  local shot=$work/shot-$RANDOM.png
  import -window "$1" "$shot" 2>/dev/null || { echo -1; return; }
  if [ -n "${2:-}" ]; then
    convert "$shot" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
  else
    convert "$shot" -colorspace Gray -format '%[fx:mean]' info:
  fi
}
bright() { awk "BEGIN{exit !($1 > 0.02)}"; }
black() { awk "BEGIN{exit !($1 >= 0 && $1 < 0.005)}"; }

# Waits up to 10 s for a process to end; its exit code in $ended_code, false when it did not end.
wait_end() {
  local pid=$1
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      ended_code=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# /c: the box, and exit code 0 once it is dismissed. Starts /c and waits up to 30 s for its box
# (with both processors busy, other tests on the display, SDL's box can take longer than 10 s to
# appear); leaves the box's window in $box, empty when none appeared.
start_configure() {
  "$saver" /c >"$work/configure.out" 2>&1 &
  configure_pid=$!
  pids+=("$configure_pid")
  box=""
  for _ in $(seq 300); do
    # The box is found by its title (xdotool's search does not see SDL's message boxes).
    box=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Vorn Video Player".*/\1/p' | head -1)
    [ -n "$box" ] && return 0
    kill -0 "$configure_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
# A box that never appeared is reported with what /c printed and tried once more; a second
# failure counts.
if ! start_configure; then
  echo "/c showed no box; it printed: $(tr '\n' ' ' <"$work/configure.out"); trying once more"
  kill "$configure_pid" 2>/dev/null
  wait "$configure_pid" 2>/dev/null
  start_configure
fi
check "/c shows its box" "[ -n \"$box\" ]"
[ -n "$box" ] || echo "/c printed: $(tr '\n' ' ' <"$work/configure.out")"
check "/c tells that there are no settings" \
  "grep -q 'There are no settings for this screensaver.' \"$work/configure.out\""
[ -n "$box" ] && sleep 0.3 && xdotool windowfocus --sync "$box" key Return 2>/dev/null
if wait_end "$configure_pid"; then
  check "/c ends with code 0 when its box is dismissed" "[ $ended_code = 0 ]"
else
  check "/c ends when its box is dismissed" "false"
fi
timeout 20 "$saver" -p >/dev/null 2>&1
code=$?
check "/p without a window number ends at once with code 0" "[ $code = 0 ]"

# Draws into a new window of another program: LABEL ARGUMENTS... ("PARENT" stands for the window's
# id, "PARENT_HEX" for it in hexadecimal).
inside() {
  local label=$1
  shift
  "$helper" window 200 150 "saver parent $$ $label" >"$work/helper.out" 2>&1 &
  local helper_pid=$!
  pids+=("$helper_pid")
  # The helper prints the window's id once the window is shown ("window open ID").
  local parent=""
  for _ in $(seq 100); do
    parent=$(awk '$1 == "window" && $2 == "open" && $3 > 0 { print $3; exit }' "$work/helper.out")
    [ -n "$parent" ] && break
    sleep 0.1
  done
  [ -n "$parent" ] || fail "the helper's window did not appear: $(cat "$work/helper.out")"
  for _ in $(seq 100); do
    xwininfo -id "$parent" 2>/dev/null | grep -q IsViewable && break
    sleep 0.1
  done
  sleep 0.5
  local level
  level=$(brightness "$parent")
  check "$label: the window starts black (brightness $level)" "black $level"
  local hex
  hex=$(printf '0x%x' "$parent")
  local arguments=()
  for a in "$@"; do
    a=${a//PARENT_HEX/$hex}
    arguments+=("${a//PARENT/$parent}")
  done
  "${arguments[@]}" >"$work/inside.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 2.5
  check "$label: still playing" "kill -0 $pid 2>/dev/null"
  level=$(brightness "$parent")
  check "$label: the movie fills the window (brightness $level)" "bright $level"
  level=$(brightness "$parent" 30x30+170+120)
  check "$label: scaled to the window's corner (brightness $level)" "bright $level"
  # Input is not the preview's to end on: it goes on playing.
  xdotool mousemove --window "$parent" 10 10 mousemove --window "$parent" 50 50 click 1 2>/dev/null
  sleep 0.5
  check "$label: input does not end it" "kill -0 $pid 2>/dev/null"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check "$label: the window stays when the player ends" "xwininfo -id $parent >/dev/null 2>&1"
  kill "$helper_pid" 2>/dev/null
  wait "$helper_pid" 2>/dev/null
}

inside "/p ID" "$saver" /p PARENT
inside "-window-id ID" "$saver" -window-id PARENT_HEX
inside "XSCREENSAVER_WINDOW" env XSCREENSAVER_WINDOW=PARENT_HEX "$saver"

# -root: the whole screen.
"$saver" -root >"$work/root.out" 2>&1 &
root_pid=$!
pids+=("$root_pid")
sleep 2.5
level=$(brightness root 40x40+600+440)
check "-root: the movie reaches the screen's corner (brightness $level)" "bright $level"
kill "$root_pid" 2>/dev/null
wait "$root_pid" 2>/dev/null

# /s through a link: full screen, black around the movie, the sixth mouse move ends it.
ln -s "$saver" "$work/link.SCR"
xdotool mousemove 5 5
"$work/link.SCR" /s >"$work/run.out" 2>&1 &
run_pid=$!
pids+=("$run_pid")
# The root window still shows the -root run's last picture until the black window covers it.
corner=-1
middle=-1
for _ in $(seq 20); do
  sleep 0.5
  corner=$(brightness root 40x40+0+0)
  middle=$(brightness root 40x40+300+220)
  black "$corner" && bright "$middle" && break
done
check "/s: playing" "kill -0 $run_pid 2>/dev/null"
check "/s: the screen's corner is black (brightness $corner)" "black $corner"
check "/s: the movie shows in the middle (brightness $middle)" "bright $middle"
for i in 1 2 3 4; do xdotool mousemove $((100 + i * 7)) 100; sleep 0.1; done
sleep 0.5
check "/s: a few small mouse moves do not end it" "kill -0 $run_pid 2>/dev/null"
for i in 5 6 7 8; do xdotool mousemove $((100 + i * 7)) 100; sleep 0.1; done
if wait_end "$run_pid"; then
  check "/s: the mouse ended it with code 0" "[ $ended_code = 0 ]"
else
  check "/s: the mouse ended it" "false"
fi

[ "$failures" = 0 ] || fail "$failures checks failed"
echo "saver_test: all checks passed"
