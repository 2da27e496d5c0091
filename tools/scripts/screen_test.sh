#!/usr/bin/env bash
# Shows a frame of a sample movie in a real window on a virtual X display in every blitting style,
# takes a screenshot of the window and compares it with the frame `vorn decode --rgb` gives.
#
#   screen_test.sh VORN [PROGRAM...]
#
# VORN is the Linux vorn tool (it makes the movie and the expected pictures); PROGRAM (default:
# VORN) is the command whose `show` subcommand is tested, for example `wine64 vorn.exe`.
# Environment: SCREEN_STYLES (default "1 2 3 4 5 6 7 8 9 10"), SCREEN_STRETCH_STYLES (the styles
# also shown stretched; default: all of SCREEN_STYLES but the primary surface, style 1, which
# cannot stretch), SCREEN_CHANGED_STYLES (the styles also shown frame after frame with only the
# changed parts blitted, as the player does; default: SCREEN_STYLES), SCREEN_FRAME (default 7),
# SCREEN_KEEP=1 keeps the work directory.
#
# Tolerances: RGB styles without stretch must match exactly (the display is 24-bit). YUV styles
# leave the colour conversion to the display, which rounds and filters chroma differently: at
# most 3 % of pixels may differ by more than 10 % (colour distance), and the mean error must stay
# under 3 %. Stretched pictures (--zoom 2) are compared with a nearest-neighbour enlargement of
# the expected picture under the same tolerance.
set -uo pipefail

fail() { echo "screen_test: $*" >&2; exit 1; }

[ $# -ge 1 ] || fail "usage: screen_test.sh VORN [PROGRAM...]"
vorn=$1
shift
if [ $# -eq 0 ]; then program=("$vorn"); else program=("$@"); fi
styles=${SCREEN_STYLES:-"1 2 3 4 5 6 7 8 9 10"}
stretch_styles=${SCREEN_STRETCH_STYLES-$(for s in $styles; do [ "$s" = 1 ] || echo "$s"; done)}
changed_styles=${SCREEN_CHANGED_STYLES-$styles}
frame=${SCREEN_FRAME:-7}

for tool in Xvfb xdotool import compare convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian: xvfb, xdotool, imagemagick)"
done
[ -x "$vorn" ] || fail "no vorn tool at $vorn"

work=$(mktemp -d)
xvfb_pid=""
show_pid=""
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ "${SCREEN_KEEP:-0}" = 1 ] && echo "screen_test: kept $work" || rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb.sh"
start_xvfb 1024x768 "$work/xvfb.log" || fail "Xvfb did not start"

movie=$work/sample.vrn
"$vorn" encode --sample "$movie" >/dev/null || fail "vorn encode --sample failed"
"$vorn" decode "$movie" --rgb "$work/expected.raw" --format bgrx32 --frames "$frame" --no-progress \
  || fail "vorn decode --rgb failed"
size=$("$vorn" info "$movie" | sed -n 's/^picture:.*(shown \([0-9]*\) x \([0-9]*\)).*/\1x\2/p')
[ -n "$size" ] || fail "cannot read the movie's size from vorn info"
convert -size "$size" -depth 8 "bgra:$work/expected.raw" -alpha off "$work/expected.png" \
  || fail "cannot convert the expected frame"
convert "$work/expected.png" -filter point -resize 200% "$work/expected2.png"

# Shows the frame in one style; leaves the screenshot in $work/shot-STYLE-ZOOM.png. ZOOM "c" shows
# frames 1 to the frame at their size with only the changed parts of each frame blitted after
# the first, so that what a blit leaves alone must still show the earlier frames' pixels.
shoot() {
  local style=$1 zoom=$2 title="vorn screen test $1 $2 $$"
  local out=$work/show-$style-$zoom.out
  local how=(--frames "$frame" --zoom "$zoom")
  [ "$zoom" = c ] && how=(--frames "1-$frame" --changed-only)
  "${program[@]}" show "$movie" --style "$style" "${how[@]}" --delay 0 \
    --hold --title "$title" >"$out" 2>&1 &
  show_pid=$!
  for _ in $(seq 600); do
    grep -q "frame $frame shown" "$out" && break
    kill -0 "$show_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "frame $frame shown" "$out"; then
    local state="still running after 60 s"
    if ! kill -0 "$show_pid" 2>/dev/null; then
      wait "$show_pid"
      state="ended with status $?"
    fi
    echo "style $style zoom $zoom: not shown ($state): $(tr '\n' ' ' <"$out")"
    kill "$show_pid" 2>/dev/null
    wait "$show_pid" 2>/dev/null
    show_pid=""
    return 1
  fi
  sleep 0.5
  local id
  id=$(xdotool search --name "$title" | head -1)
  if [ -z "$id" ]; then
    echo "style $style zoom $zoom: no window titled '$title'"
    kill "$show_pid" 2>/dev/null
    wait "$show_pid" 2>/dev/null
    show_pid=""
    return 1
  fi
  import -window "$id" "$work/shot-$style-$zoom.png"
  kill "$show_pid" 2>/dev/null
  wait "$show_pid" 2>/dev/null
  show_pid=""
}

# compare STYLE ZOOM EXPECTED EXACT
check() {
  local style=$1 zoom=$2 expected=$3 exact=$4 shot=$work/shot-$1-$2.png
  local shot_size
  shot_size=$(identify -format '%wx%h' "$shot")
  local want_size
  want_size=$(identify -format '%wx%h' "$expected")
  [ "$shot_size" = "$want_size" ] || { echo "style $style zoom $zoom: window is $shot_size, not $want_size"; return 1; }
  local total=${want_size%x*}
  total=$((total * ${want_size#*x}))
  if [ "$exact" = 1 ]; then
    local differ
    differ=$(compare -metric AE "$shot" "$expected" null: 2>&1)
    [ "$differ" = 0 ] || { echo "style $style zoom $zoom: $differ pixels differ (exact match wanted)"; return 1; }
    echo "style $style zoom $zoom: exact"
  else
    local far mae
    far=$(compare -metric AE -fuzz 10% "$shot" "$expected" null: 2>&1)
    mae=$(compare -metric MAE "$shot" "$expected" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    if [ $((far * 100)) -gt $((total * 3)) ] || awk "BEGIN{exit !($mae > 0.03)}"; then
      echo "style $style zoom $zoom: $far of $total pixels beyond 10 %, mean error $mae"
      return 1
    fi
    echo "style $style zoom $zoom: $far of $total pixels beyond 10 %, mean error $mae"
  fi
}

# A program started under Wine on a loaded machine now and then shows nothing for a long time or
# ends without a word before its window exists; such a show is tried once more, and a second
# failure counts. What is shown is always compared.
shoot_twice() {
  shoot "$@" && return 0
  echo "style $1 zoom $2: trying once more"
  shoot "$@"
}

failures=0
for style in $styles; do
  case $style in 1 | 2 | 9 | 10) exact=1 ;; *) exact=0 ;; esac
  if shoot_twice "$style" 1; then check "$style" 1 "$work/expected.png" "$exact" || failures=$((failures + 1)); else failures=$((failures + 1)); fi
  if [[ " $(echo $stretch_styles) " == *" $style "* ]]; then
    if shoot_twice "$style" 2; then check "$style" 2 "$work/expected2.png" 0 || failures=$((failures + 1)); else failures=$((failures + 1)); fi
  fi
  if [[ " $(echo $changed_styles) " == *" $style "* ]]; then
    if shoot_twice "$style" c; then check "$style" c "$work/expected.png" "$exact" || failures=$((failures + 1)); else failures=$((failures + 1)); fi
  fi
done
[ "$failures" = 0 ] || fail "$failures style checks failed"
echo "screen_test: all styles match"
