# 32-bit Windows programs, cross-built with mingw-w64 (Debian: g++-mingw-w64-i686-win32).
# The win32 thread model uses Win32 threads directly, so the programs need no winpthread DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VORN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
