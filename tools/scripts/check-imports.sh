#!/bin/sh
# Checks Windows programs: each must be of the expected format (pei-i386 or pei-x86-64) and import
# only DLLs that come with Windows (no compiler run-time or thread library DLL beside it).
# Usage: check-imports.sh OBJDUMP FORMAT PROGRAM...
set -eu
objdump=$1
format=$2
shift 2
status=0
for program in "$@"; do
  if ! "$objdump" -f "$program" | grep -q "file format $format\$"; then
    echo "$program: not $format:" >&2
    "$objdump" -f "$program" | grep "file format" >&2 || true
    status=1
  fi
  for dll in $("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$dll" in
      kernel32.dll | msvcrt.dll | winmm.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll) ;;
      *)
        echo "$program: needs $dll, which Windows does not have" >&2
        status=1
        ;;
    esac
  done
done
[ "$status" = 0 ] && echo "$# programs: $format, system DLLs only"
exit "$status"
