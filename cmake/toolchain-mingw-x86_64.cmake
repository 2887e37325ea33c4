# The x86_64 Windows program, which the tests run under wine64.
set(VELO_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
