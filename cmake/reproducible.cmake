# Two checkouts of one commit, in different folders, build the same bytes: the program
# names its source files relative to the source tree (std::source_location, __FILE__
# and the debug data), and a Windows program carries no link time. The build time
# that the Version command reports (VELO_BUILD_TIME) comes from string(TIMESTAMP),
# which takes SOURCE_DATE_EPOCH when it is set; the build scripts set it to the
# commit's time.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${CMAKE_BINARY_DIR}" NORMALIZE binary_dir_inside)
if(NOT binary_dir_inside)
  # Generated headers and the compiler's working folder, in a build folder elsewhere.
  cmake_path(GET CMAKE_BINARY_DIR FILENAME binary_dir_name)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=${binary_dir_name})
endif()
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
