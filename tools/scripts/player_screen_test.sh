#!/usr/bin/env bash
# The Linux player end to end on a virtual X display of its own: vornplay plays a generated movie
# with sound (to SDL's disk audio driver; for the sound check to a real-time device of the test's
# own) in a real window, found by its title; keys are sent to it (space pauses, '.' skips to the next movie, Esc quits and
# shows the closing card), and screenshots of the window are compared with the frames
# `vorn decode --rgb` gives: the paused picture must be one of the movie's frames exactly, the
# closing card the card movie's frame. The exit codes and the summary text (-S) are checked, the
# sound of a run without keys is compared with `vorn decode --wav`, and the statistics line (-Q)
# must show beside the picture in the overlay styles.
#
#   player_screen_test.sh VORN VORNPLAY CARD
#
# VORN is the vorn tool, VORNPLAY the player, CARD the closing-card movie the build made and
# embedded in the player. SCREEN_KEEP=1 keeps the work directory.
set -uo pipefail

fail() { echo "player_screen_test: $*" >&2; exit 1; }

[ $# -eq 3 ] || fail "usage: player_screen_test.sh VORN VORNPLAY CARD"
vorn=$1 player=$2 card=$3
for tool in Xvfb xdotool import convert compare identify cmp od; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian: xvfb, xdotool, imagemagick)"
done
[ -x "$vorn" ] || fail "no vorn tool at $vorn"
[ -x "$player" ] || fail "no player at $player"
[ -s "$card" ] || fail "no closing-card movie at $card (this build has no closing card)"

work=$(mktemp -d)
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  declare -F stop_pulse >/dev/null && stop_pulse
  [ "${SCREEN_KEEP:-0}" = 1 ] && echo "player_screen_test: kept $work" || rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb.sh"
start_xvfb 1024x768 "$work/xvfb.log" || fail "Xvfb did not start"
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
export SDL_AUDIODRIVER=disk
# SDL, the X libraries and D-Bus keep memory until the end; in a sanitizer build the leak check
# would count it against the player.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

failures=0
problem() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The movies: the sample (160 x 120, 50 frames at 25 per second, music on track 0) and a second
# made from the same pictures without sound.
movie=$work/sample.vrn
"$vorn" encode --sample "$movie" >/dev/null || fail "vorn encode --sample failed"
"$vorn" decode "$movie" --rgb "$work/frames.raw" --format bgrx32 --no-progress >/dev/null ||
  fail "vorn decode --rgb failed"
"$vorn" decode "$movie" --wav "$work/expected.wav" --no-progress >/dev/null ||
  fail "vorn decode --wav failed"
second=$work/second.vrn
"$vorn" decode "$movie" --y4m "$work/sample.y4m" --no-progress >/dev/null || fail "vorn decode --y4m failed"
"$vorn" encode "$work/sample.y4m" "$second" --no-progress >/dev/null || fail "vorn encode failed"
"$vorn" decode "$card" --rgb "$work/card.raw" --format bgrx32 --no-progress >/dev/null ||
  fail "vorn decode of the card failed"
convert -size 224x252 -depth 8 "bgra:$work/card.raw" -alpha off "$work/card.png" ||
  fail "cannot convert the card's frame"

# Waits (up to 10 s) for a window whose title contains $1; prints its id.
find_window() {
  local id=""
  for _ in $(seq 200); do
    id=$(xdotool search --name "$1" 2>"$work/search.err" | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  # What the last search said, and the windows there are, for the report.
  echo "search: $(tr '\n' ' ' <"$work/search.err"); windows: $(xwininfo -root -children 2>&1 |
    grep -c '^ *0x')" >&2
  return 1
}

# Sends a key to the window (focused first, there is no window manager to do it).
send_key() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool key --clearmodifiers "$2"
}

# Which frame of the movie (1-50) the screenshot $1 shows exactly; empty when none.
matching_frame() {
  local f
  for f in $(seq 50); do
    # One frame is 160 x 120 x 4 bytes.
    tail -c +$(((f - 1) * 76800 + 1)) "$work/frames.raw" | head -c 76800 >"$work/frame.raw"
    convert -size 160x120 -depth 8 "bgra:$work/frame.raw" -alpha off "$work/frame.png"
    if [ "$(compare -metric AE "$1" "$work/frame.png" null: 2>&1)" = 0 ]; then
      echo "$f"
      return
    fi
  done
}

# ---- Run 1: keys and pictures. Two movies, the first endless (-L).
SDL_DISKAUDIOFILE=$work/run1.raw "$player" -S -L "$movie" "$second" >"$work/run1.out" 2>"$work/run1.err" &
player_pid=$!
if id=$(find_window "sample.vrn - Vorn Video Player"); then
  sleep 1
  send_key "$id" space
  sleep 0.5
  import -window "$id" "$work/paused1.png"
  sleep 0.5
  import -window "$id" "$work/paused2.png"
  size=$(identify -format '%wx%h' "$work/paused1.png")
  [ "$size" = 160x120 ] || problem "the window is $size, not the movie's 160x120"
  frame=$(matching_frame "$work/paused1.png")
  if [ -z "$frame" ]; then
    problem "the paused window shows none of the movie's frames"
  else
    echo "paused on frame $frame: the window shows it exactly"
  fi
  [ "$(compare -metric AE "$work/paused1.png" "$work/paused2.png" null: 2>&1)" = 0 ] ||
    problem "the picture changed while paused"
  send_key "$id" space  # play on
  sleep 0.3
  send_key "$id" period  # skip to the second movie
  if id2=$(find_window "second.vrn - Vorn Video Player"); then
    echo "the skip key went on to the second movie"
    sleep 0.5
    send_key "$id2" Escape  # quit: the closing card
    sleep 0.8
    import -window "$id2" "$work/card-shot.png"
    card_size=$(identify -format '%wx%h' "$work/card-shot.png")
    if [ "$card_size" != 224x252 ]; then
      problem "the closing card's window is $card_size, not 224x252"
    elif [ "$(compare -metric AE "$work/card-shot.png" "$work/card.png" null: 2>&1)" != 0 ]; then
      problem "the window does not show the closing card"
    else
      echo "the closing card is shown exactly"
    fi
    geometry=$(xdotool getwindowgeometry "$id2" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
    [ "$geometry" = "400,258" ] || problem "the card's window is at $geometry, not centred (400,258)"
  else
    problem "no window of the second movie after the skip key"
  fi
else
  problem "no player window appeared: $(tr '\n' ' ' <"$work/run1.err")"
fi
# The card goes after 2250 ms; then the summary box (-S) waits for its OK. Its title is UTF-8,
# which `xdotool search --name` does not read: every visible top-level window gets the Return key.
for _ in $(seq 100); do
  grep -q "^Vorn Playback Summary$" "$work/run1.out" && break
  sleep 0.1
done
sleep 0.5
for window in $(xdotool search --onlyvisible --maxdepth 1 '' 2>/dev/null); do
  xdotool windowfocus "$window" 2>/dev/null
  xdotool key Return
done
for _ in $(seq 100); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$player_pid" 2>/dev/null; then
  problem "the player did not end after the summary box"
  kill "$player_pid" 2>/dev/null
else
  wait "$player_pid"
  status=$?
  [ "$status" = 0 ] || problem "exit code $status, not 0: $(tr '\n' ' ' <"$work/run1.err")"
  grep -q "^Vorn Playback Summary$" "$work/run1.out" || problem "no summary: $(cat "$work/run1.out")"
  grep -q "^Video: 160 x 120 at 25.0 frames/sec$" "$work/run1.out" ||
    problem "the summary does not describe the movie: $(cat "$work/run1.out")"
fi
player_pid=""

# ---- Run 2: the sound of one play, as a real-time device played it (a PulseAudio server of the
# test's own whose sink records what it plays), is the decoded track after silence, all of it:
# after the last frame the player lets the device play out what it holds before the movie closes.
# A machine too busy to feed the device in time makes the player skip sound (the summary counts the
# skips) or leaves the device without sound for a moment (a slow sanitizer build): such a run is
# repeated, up to three times. The window is not needed here (offscreen, no summary box).
source "$(dirname "$0")/pulse.sh"
start_pulse "$work/pulse" $(wav_format "$work/expected.wav") || fail "no sound device to record"
# One run; prints what is wrong with its sound, nothing when it is right.
sound_run() {
  local mark
  mark=$(pulse_mark)
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=pulseaudio "$player" -S "$movie" \
    >"$work/run2.out" 2>"$work/run2.err"
  status=$?
  pulse_since "$mark" "$work/run2.raw"
  skips=$(sed -n 's/^Sound skips: //p' "$work/run2.out")
  if [ "$status" != 0 ]; then
    echo "exit code $status: $(tr '\n' ' ' <"$work/run2.err")"
  elif [ "$skips" != 0 ]; then
    echo "the player skipped sound ($skips)"
  else
    compare_played "$work/run2.raw" "$work/expected.wav"
  fi
}
for attempt in 1 2 3; do
  sound_run >"$work/wrong.txt"
  wrong=$(cat "$work/wrong.txt")
  [ -z "$wrong" ] && break
  echo "run 2, attempt $attempt: $wrong"
done
stop_pulse
if [ -n "$wrong" ]; then
  problem "run 2, three times: $wrong"
else
  echo "the device played the decoded track exactly"
fi

# ---- Run 3: the statistics line (-Q) stays on the screen above the picture in the overlay styles
# (-B3, -B4, -B5), also when the overlay is placed again while paused (the window moved): three
# screenshots each, playing, paused and paused after the move, every one with the line's yellow
# text in its band (608 x 10 pixels for the 100-character template) and the picture below it (at
# 224,10).
# A player whose window has not appeared after 20 s (seen a few times on a loaded machine, never
# when alone) is started once more.
for style in 3 4 5; do
  for start in 1 2; do
    SDL_DISKAUDIOFILE=$work/stats.raw "$player" -Q -L -B$style "$movie" >"$work/stats.out" \
      2>"$work/stats.err" &
    player_pid=$!
    id=$(find_window "sample.vrn - Vorn Video Player") && break
    echo "-Q -B$style, start $start: no window after 20 s: $(tr '\n' ' ' <"$work/stats.err")"
    kill "$player_pid" 2>/dev/null
    wait "$player_pid" 2>/dev/null
  done
  if [ -n "$id" ]; then
    sleep 1
    shown=1
    for shot in 1 2 3; do
      if [ "$shot" = 2 ]; then
        send_key "$id" space
        sleep 0.5
      elif [ "$shot" = 3 ]; then
        xdotool windowmove "$id" 40 60
        sleep 0.5
      fi
      import -window "$id" "$work/stats.png"
      size=$(identify -format '%wx%h' "$work/stats.png")
      yellow=$(convert "$work/stats.png" -crop 608x10+0+0 +repage txt:- | grep -ci '#FFFF00')
      picture=$(convert "$work/stats.png" -crop 160x120+224+10 +repage -colorspace Gray \
        -format '%[fx:mean]' info:)
      if [ "$size" != 608x130 ]; then
        problem "-Q -B$style: the window is $size, not 608x130"
        shown=0
        break
      elif [ "$yellow" -lt 100 ] || ! awk "BEGIN{exit !($picture > 0.05)}"; then
        problem "-Q -B$style, screenshot $shot: $yellow yellow pixels in the band, picture $picture"
        shown=0
        break
      fi
    done
    [ "$shown" = 1 ] && echo "-Q -B$style: the statistics line and the picture on the screen together"
  else
    problem "-Q -B$style: no player window appeared: $(tr '\n' ' ' <"$work/stats.err")"
  fi
  kill "$player_pid" 2>/dev/null
  wait "$player_pid" 2>/dev/null
  player_pid=""
done

[ "$failures" = 0 ] || fail "$failures checks failed"
echo "player_screen_test: all checks passed"
