#!/usr/bin/env bash
# Builds the Windows programs (presets win64 and win32) and runs their tests under Wine: the 64-bit
# suite under wine64 everywhere, the 32-bit suite under wine where this machine runs 32-bit x86
# programs. Where it does not, the portable library is also built as a 32-bit Linux program (preset
# linux32) whose decoder, conversion and sound-output tests run under qemu-i386-static. Then the
# Windows vorn.exe (and the 32-bit Linux vorn) are compared with the Linux vorn on the same
# movies. Ends with the list of runs it made and how long each took.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${JOBS:-$(nproc)}
runs=()

step() {  # NAME COMMAND...: runs the command, noting its time under NAME
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  runs+=("$name ($((SECONDS - start)) s)")
}

build() {  # PRESET [TARGET...]
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" -j"$jobs" --target "$@"
  else
    cmake --build --preset "$preset" -j"$jobs"
  fi
}

# Whether this machine runs 32-bit x86 programs: some kernels refuse them ("Exec format error").
runs_32bit() {
  [ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

bash tools/scripts/deps.sh
bash tools/scripts/deps-windows.sh
export WINEDEBUG=-all

# The cross builds cannot run their own vorn: the presets name this machine's (build/tools/vorn,
# VORN_HOST_VORN) to make the player's closing card, so it is built first.
step "host vorn for the closing card" build default vorn

step "win64: build" build win64
step "win64: whole suite under wine64" ctest --preset win64 -j"$jobs"

compare="wine64=$PWD/build-win64"
if runs_32bit; then
  step "win32: build" build win32
  step "win32: whole suite under wine" ctest --preset win32 -j"$jobs"
  compare="$compare;wine=$PWD/build-win32"
else
  echo "This machine does not run 32-bit x86 programs: the 32-bit Windows suite cannot run here."
  step "win32: build of vorn.exe, vornplay.exe and the platform tests" \
    build win32 vorn vornplay_program test_io
  step "win32: program format and DLL imports" ctest --preset win32 -R '^windows_programs$'
  linux32_tests=(test_video test_audio test_display test_sound)
  step "linux32: build of vorn and the decoder, conversion and sound tests" \
    build linux32 vorn "${linux32_tests[@]}"
  step "linux32: those tests under qemu-i386-static" \
    ctest --preset linux32 -j"$jobs" -R "^($(IFS='|'; echo "${linux32_tests[*]}"))\$"
  compare="$compare;qemu-i386=$PWD/build-linux32"
fi

# The Linux build with the comparison test of each other build that ran its tests. Each Wine
# prefix keeps its wineserver running through the comparison, so that the many short runs of
# vorn.exe never meet a server that is shutting down. The comparison is then taken out of the
# Linux build's configuration again: the test command runs the Linux suite alone.
for prefix in build-win64/wineprefix build-win32/wineprefix; do
  if [ -d "$prefix" ]; then WINEPREFIX=$PWD/$prefix wineserver -p 120 || true; fi
done
cmake --preset default -DVORN_COMPARE_WINDOWS="$compare" >/dev/null
step "same output: this vorn against the other builds' ($compare), and sound under Wine" \
  bash -c "cmake --build --preset default -j$jobs --target vorn test_same_output &&
           ctest --preset default -R '^(same_output|wine_sound)_' --output-on-failure"
cmake --preset default -DVORN_COMPARE_WINDOWS= >/dev/null

# The 64-bit vorn.exe shows a frame in a real window on a virtual X display, through GDI and
# DirectDraw, in each style whose picture Wine really puts on the screen: it accepts the YUV
# overlays (styles 3-5) but never composites them, converts YV12 surfaces (style 6) with its own
# chroma placement, and filters stretched off-screen surfaces (styles 6-9), so those are left out.
# It uses the Wine prefix the player's window test made for programs with a display (its own
# desktop process; the server of an earlier display must not be running in it).
WINEPREFIX=$PWD/build-win64/wineprefix-display wineserver -k 2>/dev/null || true
step "win64: blitting styles on a virtual display under wine64" \
  env WINEPREFIX="$PWD/build-win64/wineprefix-display" WINEDLLOVERRIDES=mscoree,mshtml= \
  SCREEN_STYLES="1 2 7 8 9 10" SCREEN_STRETCH_STYLES="2 10" SCREEN_CHANGED_STYLES="2 10" \
  bash tools/scripts/screen_test.sh build/tools/vorn /usr/lib/wine/wine64 build-win64/tools/vorn.exe

echo
echo "Runs made:"
printf '  %s\n' "${runs[@]}"
