# Cross builds: the Windows programs (mingw-w64, run under Wine) and the 32-bit Linux build (run
# under qemu-i386-static). Included from the top-level CMakeLists.txt before any target exists.

# GoogleTest from the source Debian installs (libgtest-dev: /usr/src/googletest), for targets that
# have no installed GoogleTest library.
set(VORN_GTEST_SOURCE "" CACHE PATH "Build GoogleTest from this source folder instead of finding it")
if(VORN_GTEST_SOURCE AND VORN_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VORN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(MINGW)
    # The win32 thread model of gcc 12 has no std::mutex, which GoogleTest's Notification uses.
    target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_LIST_DIR}/gtest_notification.h)
  endif()
endif()

if(WIN32)
  # Windows XP and later; the ANSI entry points are used throughout.
  add_compile_definitions(_WIN32_WINNT=0x0501 WIN32_LEAN_AND_MEAN NOMINMAX)
  if(MINGW)
    # Only system DLLs at run time: libgcc and libstdc++ linked in (the win32 thread model needs
    # no winpthread).
    add_link_options(-static-libgcc -static-libstdc++)
  endif()
  # The library's threads are Win32 threads: an empty thread library, so that the pthread headers
  # some mingw-w64 installations carry never pull in the winpthread DLL.
  add_library(Threads::Threads INTERFACE IMPORTED)
  # timeBeginPeriod, timeEndPeriod and timeGetTime.
  link_libraries(winmm)
endif()

# x87 arithmetic keeps intermediate results wider than float, so the sound decoder's
# single-precision arithmetic would round differently from every 64-bit build (and break its
# rounding of ties to even). On 32-bit x86 float arithmetic uses SSE, which rounds every operation
# to float: the 32-bit programs need a processor with SSE (Pentium III, Athlon XP and later).
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86|X86|i.86")
  add_compile_options(-msse -mfpmath=sse)
endif()

# Extra options for the files holding vector variants (*_sse2.cpp, *_avx2.cpp). Windows on 32-bit
# x86 guarantees only 4-byte stack alignment on entry from the system, and gcc for Windows cannot
# realign 64-bit frames for 32-byte values: realign the stack on 32-bit x86 and let the assembler
# turn aligned vector moves into unaligned ones on Windows, so spilled vectors never fault.
set(VORN_VECTOR_OPTIONS "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86|X86|i.86")
  list(APPEND VORN_VECTOR_OPTIONS -mstackrealign)
endif()
if(MINGW)
  list(APPEND VORN_VECTOR_OPTIONS -Wa,-muse-unaligned-vector-move)
endif()

# Test programs run through the emulator: Wine with a prefix of its own in the build folder, or
# user-mode emulation of a 32-bit x86 processor.
set(VORN_TEST_EMULATOR "" CACHE STRING "wine, wine64 or qemu-i386: how the cross-built tests run")
if(VORN_TEST_EMULATOR STREQUAL "wine64")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=win64 WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64)
elseif(VORN_TEST_EMULATOR STREQUAL "wine")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=win32 WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine)
elseif(VORN_TEST_EMULATOR STREQUAL "qemu-i386")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static -L /)
endif()
