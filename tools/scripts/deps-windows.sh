#!/usr/bin/env bash
# Installs what the Windows builds and their tests need, when any of it is missing: the mingw-w64
# cross compilers, Wine (with its 32-bit half, which needs the i386 architecture), the 32-bit
# Linux compiler and the user-mode emulator for 32-bit x86 programs.
set -euo pipefail
packages=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 wine32:i386
          g++-multilib qemu-user-static)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
