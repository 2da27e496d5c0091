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
source "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x1024 /dev/null || fail "Xvfb did not start"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$program"
