# System DLLs that Windows does not map from its KnownDLLs list are looked for in the
# program's folder before the system folder, so a DLL planted beside the program would
# run inside it. binutils 2.40's ld has no --dependent-load-flag; instead the program
# imports such DLLs through delay-load tables, whose loads go through the hook of
# src/platform/dll_search_win32.cpp, which names each DLL by its full path in the
# system folder.

# Links target (PUBLIC) with delay import libraries for the given system libraries
# (e.g. winhttp) in place of their ordinary import libraries, and pulls in the
# delay-load hook. Each delay import library is made at configure time from the
# toolchain's import library: the functions it exports become a .def file, and dlltool
# makes the delay import library of it.
#
#   velo_delay_load(target LIBRARIES lib... [THROUGH_POINTER function...])
#
# THROUGH_POINTER names the functions that the program reaches only through their
# import pointer (__imp_, as a dllimport declaration or the runtime's libssp does),
# never by their plain name. i686 ld leaves out the code of an import library member
# that is reached that way, since an ordinary import needs no stub; but a delay import's
# pointer starts out pointing into that code, so it would stay null and the first call
# would jump to address 0, before main for the runtime's own. Each such function is
# named to the linker by its plain name, which keeps its code.
function(velo_delay_load target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;THROUGH_POINTER")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # i686 C symbols carry a leading underscore.
    set(prefix "_")
  else()
    set(prefix "")
  endif()
  set(folder ${CMAKE_BINARY_DIR}/delay_load)
  file(MAKE_DIRECTORY ${folder})
  set(plain_names "")
  foreach(lib IN LISTS arg_LIBRARIES)
    find_library(VELO_IMPORT_LIB_${lib} NAMES ${lib} REQUIRED)
    set(import_lib ${VELO_IMPORT_LIB_${lib}})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${import_lib})
    execute_process(COMMAND ${CMAKE_NM} --defined-only ${import_lib}
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # The import library's thunks ("T _WinHttpOpen@20") are its functions; data
    # imports cannot be delay-loaded and have no thunk.
    string(REGEX MATCHALL "[0-9a-fA-F]+ T ${prefix}[A-Za-z0-9_@?$]+" thunks "${symbols}")
    set(exports "")
    foreach(thunk IN LISTS thunks)
      string(REGEX REPLACE "^[0-9a-fA-F]+ T ${prefix}" "" name "${thunk}")
      string(APPEND exports "  ${name}\n")
      # The stdcall form of an i686 name carries its argument size ("CryptGenRandom@12").
      string(REGEX REPLACE "@[0-9]+$" "" bare "${name}")
      if(bare IN_LIST arg_THROUGH_POINTER)
        list(APPEND plain_names ${bare})
        target_link_options(${target} INTERFACE "LINKER:--undefined=${prefix}${name}")
      endif()
    endforeach()
    if(exports STREQUAL "")
      message(FATAL_ERROR "no functions found in ${import_lib}")
    endif()
    set(def ${folder}/${lib}.def)
    set(delay_lib ${folder}/lib${lib}_delay.a)
    file(WRITE ${def} "LIBRARY ${lib}.dll\nEXPORTS\n${exports}")
    # -k: each function is imported by its plain name ("WinHttpOpen"), as the DLL
    # exports it, while the program's references keep the stdcall form.
    # Named relative to its folder, with a fixed prefix for dlltool's temporary files:
    # dlltool builds the library's symbol names from both, and a build path or a
    # process ID there would make the program differ from one build folder to another.
    execute_process(COMMAND ${CMAKE_DLLTOOL} -k -d ${lib}.def -D ${lib}.dll -t ${lib}_delay -y lib${lib}_delay.a
                    WORKING_DIRECTORY ${folder}
                    COMMAND_ERROR_IS_FATAL ANY)
    target_link_libraries(${target} PUBLIC ${delay_lib})
  endforeach()
  foreach(name IN LISTS arg_THROUGH_POINTER)
    if(NOT name IN_LIST plain_names)
      message(FATAL_ERROR "velo_delay_load: ${name} is exported by none of ${arg_LIBRARIES}")
    endif()
  endforeach()
  # The hook is a variable that only the C runtime's helper refers to, after the
  # program's own libraries are searched: named as undefined from the start, it is taken
  # from velo_core rather than the runtime's empty default.
  target_link_options(${target} INTERFACE "LINKER:--undefined=${prefix}__pfnDliNotifyHook2")
endfunction()
