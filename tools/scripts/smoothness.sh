#!/usr/bin/env bash
# Runs the player's smoothness benchmark (bench/smoothness: a 1024 x 720, 30 frames per second
# movie with sound played for 20 s in a real window) on a virtual X display of its own, with the
# sound going to a real-time device of its own (the PulseAudio server of pulse.sh, through SDL's
# PulseAudio driver).
#
#   smoothness.sh [BUILD]     (default: build)
set -uo pipefail
build=${1:-build}
program=$build/bench/vorn_smoothness
fail() { echo "smoothness: $*" >&2; exit 1; }
command -v Xvfb >/dev/null || fail "Xvfb is not installed (Debian: xvfb)"
[ -x "$program" ] || fail "no $program: cmake --build --preset default --target vorn_smoothness"

xvfb_pid=""
work=$(mktemp -d)
source "$(dirname "$0")/xvfb.sh"
source "$(dirname "$0")/pulse.sh"
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; stop_pulse; rm -rf "$work"' EXIT
start_xvfb 1280x1024 /dev/null || fail "Xvfb did not start"
start_pulse "$work/pulse" 44100 2 || fail "no sound device"
SDL_AUDIODRIVER=pulseaudio "$program"
