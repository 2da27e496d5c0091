#!/usr/bin/env bash
# Runs the player's smoothness benchmark (bench/smoothness: a 1024 x 720, 30 frames per second
# movie with sound played for 20 s in a real window) on a virtual X display of its own, with the
# sound going to SDL's disk audio driver (into /dev/null, at the device's real pace).
#
#   smoothness.sh [BUILD]     (default: build)
set -uo pipefail
build=${1:-build}
program=$build/bench/vorn_smoothness
fail() { echo "smoothness: $*" >&2; exit 1; }
command -v Xvfb >/dev/null || fail "Xvfb is not installed (Debian: xvfb)"
[ -x "$program" ] || fail "no $program: cmake --build --preset default --target vorn_smoothness"

xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null' EXIT
display=""
for n in $(seq 300 399); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
done
[ -n "$display" ] || fail "could not start Xvfb on any display :300-:399"
DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$program"
