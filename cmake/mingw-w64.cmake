# Cross-building the Windows programs with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: GCC 12 with C++ threads), e.g.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QRO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QRO_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The tests run under wine; its 64-bit loader is not on PATH in Debian.
find_program(QRO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QRO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QRO_WINE64})
endif()
# pkg-config looks at the Windows libraries only, never at the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QRO_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
