# Cross build for Windows with Debian's mingw-w64 compilers (posix threads), for the
# processor that the including toolchain file sets in VELO_MINGW_ARCH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELO_MINGW_ARCH})
set(CMAKE_C_COMPILER ${VELO_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELO_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${VELO_MINGW_ARCH}-w64-mingw32-windres)
# Only the mingw sysroot is searched for libraries and headers; the host's /usr/include
# would bring glibc headers into the Windows compile.
set(CMAKE_FIND_ROOT_PATH /usr/${VELO_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
