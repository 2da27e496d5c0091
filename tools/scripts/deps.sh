#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          libyuv-dev clang libclang-rt-14-dev
          libsdl2-dev  # window, display and sound devices on Linux
          pulseaudio   # a real-time sound device of the tests' own whose output they record
          xvfb xdotool imagemagick x11-apps  # real windows on a virtual X display, screenshots
          espeak-ng)   # speech for the encoder's sound tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
