# The shipped 32-bit x86 Windows program.
set(VELO_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
