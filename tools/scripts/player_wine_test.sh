#!/usr/bin/env bash
# Plays a movie with the Windows player under Wine on a virtual X display of its own and drives it
# as a person would: finds its window by its title, pauses it with the space bar (the picture stays
# still and is one of the movie's decoded frames, pixel for pixel), resumes it, quits with Esc,
# dismisses the playback summary and checks the exit code and the summary. Then a self-playing copy
# made by `vorn bundle` plays its movie when started without arguments, and the same copy named
# Movie.scr answers the screen-saver verbs /c, /p and /s, and plays its preview inside a window of
# another program. Last, the sound of one play, as a real-time device of the test's own played it,
# must be the decoded track.
#
#   player_wine_test.sh LOADER VORN_EXE VORNPLAY_EXE [WINDOW_TEST_EXE [PREVIEW_TEST_EXE]]
#
# WINDOW_TEST_EXE, the test program of the player's window (test_player_window.exe), runs first on
# the same display. PREVIEW_TEST_EXE (test_preview_parent.exe) opens a window and runs Movie.scr's
# preview in it ("/p" and the window's handle).
# LOADER is Wine's loader for the programs (/usr/lib/wine/wine64 for the 64-bit build); WINEPREFIX
# comes from the environment (ctest gives the build folder's own). PLAYER_TEST_KEEP=1 keeps the
# work directory.
set -uo pipefail

fail() { echo "player_wine_test: $*" >&2; exit 1; }

[ $# -ge 3 ] && [ $# -le 5 ] ||
  fail "usage: player_wine_test.sh LOADER VORN_EXE VORNPLAY_EXE [WINDOW_TEST_EXE [PREVIEW_TEST_EXE]]"
loader=$1
vorn_exe=$2
player_exe=$3
window_test=${4:-}
preview_test=${5:-}
[ -z "$window_test" ] || window_test=$(realpath "$window_test")
[ -z "$preview_test" ] || preview_test=$(realpath "$preview_test")
for tool in Xvfb xdotool import convert cmp; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian: xvfb, xdotool, imagemagick)"
done
[ -x "$loader" ] || fail "no Wine loader at $loader (Debian: wine64)"
[ -f "$vorn_exe" ] || fail "no vorn.exe at $vorn_exe"
[ -f "$player_exe" ] || fail "no vornplay.exe at $player_exe"
vorn_exe=$(realpath "$vorn_exe")
player_exe=$(realpath "$player_exe")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
xvfb_pid=""
player_pid=""
cleanup() {
  # The prefix's server goes with the test's display, so that the next test starts its own.
  wineserver -k 2>/dev/null
  if [ -n "$player_pid" ]; then
    pkill -P "$player_pid" 2>/dev/null
    kill "$player_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  stop_pulse
  [ "${PLAYER_TEST_KEEP:-0}" = 1 ] && echo "player_wine_test: kept $work" || rm -rf "$work"
}
trap cleanup EXIT
# A server still running in the prefix would keep the desktop of an earlier display.
wineserver -k 2>/dev/null

scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/xvfb.sh"
source "$scripts/pulse.sh"
start_xvfb 1024x768 "$work/xvfb.log" || fail "Xvfb did not start"
# No sound card here: ALSA's null device lets the sound drivers open and play to nowhere.
export HOME=$work
printf 'pcm.!default { type null }\n' >"$work/.asoundrc"

cd "$work" || fail "cannot enter $work"
wine() { "$loader" "$@"; }

if [ -n "$window_test" ]; then
  [ -f "$window_test" ] || fail "no window test program at $window_test"
  wine "$window_test" >window_test.out 2>&1 ||
    fail "the window test failed: $(grep -v '^ALSA' window_test.out | tail -40)"
  echo "window test: $(grep -E '^\[  PASSED  \]' window_test.out)"
fi

# The movie (50 frames of 160 x 120 at 25 frames per second) and every frame as the library
# copies it, one RGB file per frame.
wine "$vorn_exe" encode --sample sample.vrn >/dev/null 2>&1 || fail "vorn.exe encode --sample failed"
wine "$vorn_exe" decode sample.vrn --rgb frames.raw --format bgrx32 --no-progress >/dev/null 2>&1 ||
  fail "vorn.exe decode --rgb failed"
width=160 height=120
frame_bytes=$((width * height * 4))
[ "$(stat -c %s frames.raw)" = $((frame_bytes * 50)) ] || fail "frames.raw does not hold 50 frames"
split -b "$frame_bytes" -d -a 2 frames.raw frame-
for f in frame-??; do
  convert -size "${width}x${height}" -depth 8 "bgra:$f" -alpha off "rgb:$f.rgb" || fail "convert $f"
done

# Waits up to $2 seconds for a window whose title matches $1; prints its id.
wait_window() {
  local id=""
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$player_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts the player in the background: play NAME ARGUMENTS...; its output goes to NAME.out and
# NAME.err, its exit code to NAME.rc.
play() {
  local name=$1
  shift
  ("$loader" "$@" >"$name.out" 2>"$name.err"; echo $? >"$name.rc") &
  player_pid=$!
}

# Waits up to $1 seconds for the player to end; prints its exit code.
wait_exit() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$player_pid" 2>/dev/null && return 1
  cat "$2.rc"
}

# The window's picture as RGB bytes in $2; the number of the decoded frame it equals (or none).
shoot() {
  import -window "$1" "$2.png" || return 1
  local size
  size=$(identify -format '%wx%h' "$2.png")
  [ "$size" = "${width}x${height}" ] || { echo "window is $size, not ${width}x${height}"; return 1; }
  convert "$2.png" -alpha off "rgb:$2" || return 1
  for f in frame-??.rgb; do
    if cmp -s "$2" "$f"; then
      local n=${f#frame-}
      echo "frame $((10#${n%.rgb} + 1))"
      return 0
    fi
  done
  echo "no frame"
}

# 1. Played by name, endlessly (-L), in a DIB section (-B2, exact colours), with the summary (-S).
play player "$player_exe" -L -S -B2 sample.vrn
window=$(wait_window '^sample.vrn - Vorn Video Player$' 90) ||
  fail "no window titled 'sample.vrn - Vorn Video Player' appeared; $(grep -v '^ALSA' player.err | tail -3)"
sleep 1.5
xdotool key --window "$window" space 2>/dev/null
# Paused: the picture stands still for 0.8 s (a busy machine may take a moment to react).
still=0
for _ in 1 2 3 4 5; do
  sleep 0.5
  first=$(shoot "$window" paused1) || fail "screenshot: $first"
  sleep 0.8
  second=$(shoot "$window" paused2) || fail "screenshot: $second"
  if cmp -s paused1 paused2; then still=1; break; fi
done
[ "$still" = 1 ] || fail "the picture kept changing after the space bar ($first, then $second)"
[ "$first" != "no frame" ] || fail "the paused picture is none of the movie's frames"
echo "paused on $first"
xdotool key --window "$window" space 2>/dev/null
# Playing again: a later frame shows (a screenshot can catch a frame half drawn, and a busy
# machine may take a while to deliver the key: tries for up to 10 s).
resumed="no frame"
for _ in $(seq 25); do
  sleep 0.4
  resumed=$(shoot "$window" resumed) || fail "screenshot: $resumed"
  [ "$resumed" != "no frame" ] && [ "$resumed" != "$first" ] && break
done
[ "$resumed" != "no frame" ] && [ "$resumed" != "$first" ] ||
  fail "the picture did not move on after the second space (still $first)"
echo "resumed: $resumed"
xdotool key --window "$window" Escape 2>/dev/null
box=$(wait_window '^Vorn Playback Summary$' 30) || fail "no summary box after Esc"
xdotool key --window "$box" Return 2>/dev/null
code=$(wait_exit 30 player) || fail "the player did not end after the summary box"
[ "$code" = 0 ] || fail "exit code $code after Esc, not 0"
grep -q '^Vorn Playback Summary' player.out || fail "no summary on the standard output"
played=$(sed -n 's/^Total frames played: \([0-9]*\)$/\1/p' player.out)
[ -n "$played" ] && [ "$played" -gt 0 ] || fail "summary without frames played: $(head -5 player.out)"
echo "quit with Esc after $played frames, exit code 0"

# 2. A self-playing copy: its movie and switches come from its string 16.
wine "$vorn_exe" bundle "$player_exe" sample.vrn selfplay.exe --switches "/S /B2" >/dev/null 2>&1 ||
  fail "vorn.exe bundle failed"
play copy ./selfplay.exe
box=$(wait_window '^Vorn Playback Summary$' 90) ||
  fail "the copy showed no summary; $(grep -v '^ALSA' copy.err | tail -3)"
xdotool key --window "$box" Return 2>/dev/null
code=$(wait_exit 30 copy) || fail "the copy did not end after the summary box"
[ "$code" = 0 ] || fail "the copy's exit code is $code, not 0"
grep -q '^Total frames played: 50$' copy.out || fail "the copy's summary: $(head -8 copy.out)"
echo "the self-playing copy played its 50 frames"

# 3. The same copy named as a screen saver: the verbs the system passes.
wine "$vorn_exe" bundle "$player_exe" sample.vrn Movie.scr --switches "/B2" >/dev/null 2>&1 ||
  fail "vorn.exe bundle of the screen saver failed"
play configure ./Movie.scr /c
box=$(wait_window '^Vorn Video Player$' 60) || fail "/c showed no box; $(tail -3 configure.err)"
grep -q '^There are no settings for this screensaver\.$' configure.out ||
  fail "/c box text: $(head -3 configure.out)"
xdotool key --window "$box" Return 2>/dev/null
code=$(wait_exit 30 configure) || fail "/c did not end after its box"
[ "$code" = 0 ] || fail "/c exit code $code, not 0"
echo "/c: the box, exit code 0"
play preview ./Movie.scr /p
code=$(wait_exit 30 preview) || fail "/p without a window number did not end"
[ "$code" = 0 ] || fail "/p without a window number: exit code $code, not 0"
echo "/p without a window: ends at once with code 0"
# /s: full screen and black around the picture, until a key.
play run ./Movie.scr /s
sleep 4
kill -0 "$player_pid" 2>/dev/null || fail "/s ended by itself; $(tail -3 run.err)"
import -window root run.png || fail "screenshot of the screen"
corner=$(convert run.png -crop 64x64+0+0 +repage -colorspace Gray -format '%[fx:mean]' info:)
middle=$(convert run.png -gravity center -crop 120x90+0+0 +repage -colorspace Gray \
  -format '%[fx:mean]' info:)
awk "BEGIN{exit !($corner < 0.005 && $middle > 0.02)}" ||
  fail "/s: the screen is not black around a playing picture (corner $corner, middle $middle)"
xdotool key space 2>/dev/null
code=$(wait_exit 30 run) || fail "/s did not end on a key"
[ "$code" = 0 ] || fail "/s exit code $code after a key, not 0"
echo "/s: full screen, black around the picture, ended by a key with code 0"
# /p with a window: the preview plays in a child of that window until it is closed.
if [ -n "$preview_test" ]; then
  [ -f "$preview_test" ] || fail "no preview test program at $preview_test"
  wine "$preview_test" ./Movie.scr >preview_test.out 2>&1 ||
    fail "the preview test failed: $(grep -v '^ALSA' preview_test.out | tail -40)"
  echo "preview in a window: $(grep -E '^\[  PASSED  \]' preview_test.out)"
fi
# 4. Sound: one play of the movie, as the device played it, is the decoded track after silence, all
# of it (the player lets the device play out what it holds before the movie closes). The device is
# a PulseAudio server of the test's own, which Wine plays to once PULSE_SERVER names it; its sink
# takes the track's format, so Wine's mixer hands the samples on unchanged. A machine too busy to
# feed the device in time leaves it without sound for a moment: such a run is repeated, up to three
# times.
wine "$vorn_exe" decode sample.vrn --wav expected.wav --no-progress >/dev/null 2>&1 ||
  fail "vorn.exe decode --wav failed"
start_pulse "$work/pulse" $(wav_format expected.wav) || fail "no sound device to record"
wrong=""
for attempt in 1 2 3; do
  mark=$(pulse_mark)
  play sound "$player_exe" /B2 sample.vrn
  code=$(wait_exit 60 sound) || fail "the player did not end after its movie"
  [ "$code" = 0 ] || fail "exit code $code after playing the movie, not 0"
  pulse_since "$mark" sound.raw
  wrong=$(compare_played sound.raw expected.wav)
  [ -z "$wrong" ] && break
  echo "sound, attempt $attempt: $wrong"
done
stop_pulse
unset PULSE_SERVER PULSE_LATENCY_MSEC
[ -z "$wrong" ] || fail "sound, three times: $wrong"
echo "sound: the device played the decoded track exactly"
echo "player_wine_test: passed"
