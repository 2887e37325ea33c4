# What the Windows programs declare about themselves in their PE headers and their
# application manifest. Included by the top CMakeLists.txt before any target, on
# Windows only.

# The imports need Vista SP1 and BCryptGenRandom with the system's preferred generator
# needs Windows 7: the headers name 6.1 as the subsystem and OS version the program
# needs, instead of the linker's default of NT 4 / Server 2003.
add_link_options(
  -Wl,--major-subsystem-version,6,--minor-subsystem-version,1
  -Wl,--major-os-version,6,--minor-os-version,1
  # The program writes no per-session state of its own, so a terminal server need not
  # shim it.
  -Wl,--tsaware
  # Address space layout randomisation and no-execute data; binutils turns them on by
  # default, named here so that no toolchain change drops them unnoticed.
  -Wl,--dynamicbase,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # A 32-bit program on 64-bit Windows gets 4 GiB of address space instead of 2 GiB;
  # no code here treats an address's top bit as a sign or a flag.
  add_link_options(-Wl,--large-address-aware)
else()
  add_link_options(-Wl,--high-entropy-va)
endif()

# Gives the target the application manifest cmake/program.manifest as its RT_MANIFEST
# resource with ID 1, the one the loader reads for a program.
function(velo_application_manifest target)
  set(VELO_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/cmake/program.manifest)
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}_manifest.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "1 24 \"@VELO_MANIFEST_FILE@\"\n" @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the manifest while it compiles the script, which names it only as text.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VELO_MANIFEST_FILE})
endfunction()
