# Windows-only parts of the programs: the version resource made from the metadata text,
# and the symbol table embedded after linking.

# The value at a JSON path of the metadata, made safe for a resource script's string.
function(velo_metadata_value out json)
  string(JSON value GET "${json}" ${ARGN})
  string(REPLACE "\"" "\"\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Gives the target a VERSIONINFO resource with the file and product versions, the
# strings and the language of the metadata, the same values the Version command reports.
function(velo_version_resource target json)
  foreach(kind FileVersion ProductVersion)
    foreach(part Major Minor Patch Build)
      string(JSON n GET "${json}" FixedFileInfo ${kind} ${part})
      set(${kind}_${part} ${n})
    endforeach()
  endforeach()
  set(RC_FILE_VERSION "${FileVersion_Major},${FileVersion_Minor},${FileVersion_Patch},${FileVersion_Build}")
  set(RC_PRODUCT_VERSION "${ProductVersion_Major},${ProductVersion_Minor},${ProductVersion_Patch},${ProductVersion_Build}")
  set(RC_FILE_VERSION_TEXT "${FileVersion_Major}.${FileVersion_Minor}.${FileVersion_Patch}.${FileVersion_Build}")
  string(JSON RC_FILE_TYPE GET "${json}" FixedFileInfo FileType)
  velo_metadata_value(RC_DESCRIPTION "${json}" StringFileInfo FileDescription)
  velo_metadata_value(RC_COPYRIGHT "${json}" StringFileInfo LegalCopyright)
  velo_metadata_value(RC_FILENAME "${json}" StringFileInfo OriginalFilename)
  velo_metadata_value(RC_PRODUCT_VERSION_TEXT "${json}" StringFileInfo ProductVersion)
  velo_metadata_value(RC_PRODUCT_NAME "${json}" StringFileInfo ProductName)
  # These two are for the resource alone: the version report never shows them.
  velo_metadata_value(RC_COMPANY "${json}" StringFileInfo CompanyName)
  velo_metadata_value(RC_INTERNAL_NAME "${json}" StringFileInfo InternalName)
  string(JSON RC_LANG GET "${json}" VarFileInfo Translation LangID)
  math(EXPR lang_id "0x${RC_LANG}")
  math(EXPR RC_LANG_PRIMARY "${lang_id} & 0x3ff")
  math(EXPR RC_LANG_SUB "${lang_id} >> 10")
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# After each link of the target, embeds the table of its function symbols by which the
# program names its stack frames (cmake/embed_symbols.cmake). With STRIP the program is
# stripped and its debug data kept beside it in <program>.debug.
function(velo_embed_symbols target)
  cmake_parse_arguments(arg "STRIP" "" "" ${ARGN})
  set(byproducts)
  if(arg_STRIP)
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dir)
      set(dir ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(byproducts ${dir}/${target}${CMAKE_EXECUTABLE_SUFFIX}.debug)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP} -DSTRIP=${arg_STRIP}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_symbols.cmake
    BYPRODUCTS ${byproducts}
    COMMENT "Embedding the symbol table of ${target}"
    VERBATIM)
  # A change of the step links the program again, so that the step runs again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/embed_symbols.cmake)
endfunction()
