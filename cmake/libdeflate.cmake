# libdeflate, the archive's deflate, as the target velo_libdeflate (a static library).
#
# Linux: Debian's libdeflate-dev, its static library.
# Windows: compiled here, with the build's own cross compiler and for its processor, from
# Debian's source package of the version libdeflate-dev has on this machine, so both
# sides compress alike. apt-get source fetches and unpacks the package once into
# ~/.cache/velo-dray-plugin/ (XDG_CACHE_HOME when set), keyed by that version and shared
# by every build tree; each tree compiles it once (ccache makes the next tree's quick).
# A fresh machine needs the deb-src entries that scripts/install-deps.sh adds.

if(NOT WIN32)
  find_path(VELO_LIBDEFLATE_INCLUDE libdeflate.h)
  find_library(VELO_LIBDEFLATE_LIBRARY NAMES libdeflate.a)
  if(NOT VELO_LIBDEFLATE_INCLUDE OR NOT VELO_LIBDEFLATE_LIBRARY)
    message(FATAL_ERROR "libdeflate's static library not found (Debian package libdeflate-dev)")
  endif()
  add_library(velo_libdeflate STATIC IMPORTED)
  set_target_properties(velo_libdeflate PROPERTIES IMPORTED_LOCATION ${VELO_LIBDEFLATE_LIBRARY}
                                                   INTERFACE_INCLUDE_DIRECTORIES ${VELO_LIBDEFLATE_INCLUDE})
  return()
endif()

execute_process(COMMAND dpkg-query -W -f=\${Version} libdeflate-dev
  OUTPUT_VARIABLE libdeflate_version RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR libdeflate_version STREQUAL "")
  message(FATAL_ERROR "libdeflate-dev is not installed: its version is the one the Windows build compiles")
endif()
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(cache_root $ENV{XDG_CACHE_HOME})
else()
  set(cache_root $ENV{HOME}/.cache)
endif()
string(REPLACE ":" "_" libdeflate_key "${libdeflate_version}")
set(VELO_LIBDEFLATE_SOURCE ${cache_root}/velo-dray-plugin/libdeflate-${libdeflate_key})

if(NOT EXISTS ${VELO_LIBDEFLATE_SOURCE}/libdeflate.h)
  # Unpacked beside the cache's final place and moved there whole, so that a build that
  # stops half-way, or two that run at once, never leave a partial tree behind.
  string(RANDOM LENGTH 8 nonce)
  set(unpack ${VELO_LIBDEFLATE_SOURCE}.unpack-${nonce})
  file(MAKE_DIRECTORY ${unpack})
  message(STATUS "libdeflate: apt-get source libdeflate=${libdeflate_version}")
  execute_process(COMMAND apt-get source -qq libdeflate=${libdeflate_version}
    WORKING_DIRECTORY ${unpack} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB unpacked LIST_DIRECTORIES true ${unpack}/libdeflate-*)
  list(FILTER unpacked EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
  if(NOT status EQUAL 0 OR NOT unpacked)
    file(REMOVE_RECURSE ${unpack})
    message(FATAL_ERROR "apt-get source libdeflate=${libdeflate_version} failed (deb-src entries and dpkg-dev "
                        "come from scripts/install-deps.sh):\n${out}")
  endif()
  file(RENAME ${unpacked} ${VELO_LIBDEFLATE_SOURCE} RESULT status)
  file(REMOVE_RECURSE ${unpack})
  if(NOT EXISTS ${VELO_LIBDEFLATE_SOURCE}/libdeflate.h)
    message(FATAL_ERROR "libdeflate: ${VELO_LIBDEFLATE_SOURCE} holds no libdeflate.h")
  endif()
endif()

enable_language(C)
file(GLOB libdeflate_sources ${VELO_LIBDEFLATE_SOURCE}/lib/*.c ${VELO_LIBDEFLATE_SOURCE}/lib/x86/*.c)
add_library(velo_libdeflate STATIC ${libdeflate_sources})
target_include_directories(velo_libdeflate SYSTEM PUBLIC ${VELO_LIBDEFLATE_SOURCE})
set_target_properties(velo_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF OUTPUT_NAME deflate
                                                 ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/third_party/lib)
# As the package's own Makefile builds it, optimised in every build type: a Debug build
# of the program still compresses at the library's speed.
target_compile_definitions(velo_libdeflate PRIVATE _ANSI_SOURCE)
target_compile_options(velo_libdeflate PRIVATE -O2 -fomit-frame-pointer -fvisibility=hidden -w)
# Named relative to their folders in the debug data, as the program's own sources are
# (cmake/reproducible.cmake comes later), so no build or cache folder is recorded.
target_compile_options(velo_libdeflate PRIVATE -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                                               -ffile-prefix-map=${VELO_LIBDEFLATE_SOURCE}=libdeflate)
# Where the benchmarks find this build's libdeflate, as on Linux.
set(VELO_LIBDEFLATE_INCLUDE ${VELO_LIBDEFLATE_SOURCE} CACHE INTERNAL "libdeflate.h's folder")
set(VELO_LIBDEFLATE_LIBRARY ${CMAKE_BINARY_DIR}/third_party/lib/libdeflate.a CACHE INTERNAL "libdeflate's static library")
