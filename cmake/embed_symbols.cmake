# Post-link step of a Windows program (cmake -P): the system's debug helpers cannot
# read this compiler's debug data, so the program names its own stack frames from a
# table of its function symbols that this step adds as the section ".velosym" (the
# name that src/platform/symbol_table.h looks for). One line per symbol: the offset
# from the image base in hexadecimal, a space, the mangled name; by address.
#
# With STRIP the debug data moves to <program>.debug beside the program, which keeps
# a link to it, and the program itself is stripped: the table is then all that is
# left of its symbols.
#
#   cmake -DPROGRAM=<exe> -DNM=<nm> -DOBJCOPY=<objcopy> -DOBJDUMP=<objdump> [-DSTRIP=ON]
#         -P embed_symbols.cmake

foreach(var PROGRAM NM OBJCOPY OBJDUMP)
  if(NOT ${var})
    message(FATAL_ERROR "embed_symbols: ${var} is not set")
  endif()
endforeach()

# objcopy stamps the PE header it writes with the time of day unless SOURCE_DATE_EPOCH
# names one: without it, the header keeps no time, as the linker left it
# (--no-insert-timestamp, cmake/reproducible.cmake).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} 0)
endif()

set(section .velosym)
set(table_file ${PROGRAM}.velosym)
set(work_file ${PROGRAM}.tmp)

# Runs a tool and leaves its standard output in tool_output; any failure ends the step.
function(run_tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "embed_symbols: ${ARGN} failed (${rc}): ${err}")
  endif()
  set(tool_output "${out}" PARENT_SCOPE)
endfunction()

# A value of the program's PE header as objdump -p prints it, as a hexadecimal number.
function(header_value out headers key)
  if(NOT headers MATCHES "\n${key}[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "embed_symbols: no ${key} in the headers of ${PROGRAM}")
  endif()
  set(${out} "0x${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

run_tool(${OBJDUMP} -p ${PROGRAM})
set(headers "${tool_output}")
header_value(image_base "${headers}" ImageBase)
header_value(section_alignment "${headers}" SectionAlignment)
# x86 object files put an underscore before every C name, which the demangler does
# not expect.
set(name_prefix "")
if(headers MATCHES "file format pei-i386")
  set(name_prefix "_")
endif()

# Function symbols ("T" global, "t" local), without section and label symbols, which
# start with a dot.
run_tool(${NM} --defined-only --numeric-sort ${PROGRAM})
string(REGEX MATCHALL "[0-9a-f]+ [Tt] [^.\n][^\n]*" symbols "${tool_output}")
set(table "")
foreach(symbol IN LISTS symbols)
  if(NOT symbol MATCHES "^([0-9a-f]+) [Tt] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_2}")
  math(EXPR offset "0x${CMAKE_MATCH_1} - ${image_base}" OUTPUT_FORMAT HEXADECIMAL)
  if(offset MATCHES "^-")
    continue()
  endif()
  if(name_prefix AND name MATCHES "^${name_prefix}(.+)$")
    set(name "${CMAKE_MATCH_1}")
  endif()
  string(SUBSTRING "${offset}" 2 -1 offset)
  string(APPEND table "${offset} ${name}\n")
endforeach()
if(table STREQUAL "")
  message(FATAL_ERROR "embed_symbols: ${PROGRAM} has no function symbols (stripped already?)")
endif()
file(WRITE ${table_file} "${table}")

if(STRIP)
  run_tool(${OBJCOPY} --only-keep-debug ${PROGRAM} ${PROGRAM}.debug)
  run_tool(${OBJCOPY} --strip-all --add-gnu-debuglink=${PROGRAM}.debug ${PROGRAM} ${work_file})
else()
  file(COPY_FILE ${PROGRAM} ${work_file})
endif()

# The loader wants the sections one after the other in memory: the table goes right
# after the last one, at the next multiple of the section alignment.
run_tool(${OBJDUMP} -h ${work_file})
string(REGEX MATCHALL "\n +[0-9]+ [^ ]+ +[0-9a-f]+ +[0-9a-f]+" rows "${tool_output}")
set(end 0)
foreach(row IN LISTS rows)
  string(REGEX MATCH "([0-9a-f]+) +([0-9a-f]+)$" row "${row}")
  math(EXPR row_end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_1}")
  if(row_end GREATER end)
    set(end ${row_end})
  endif()
endforeach()
math(EXPR address "(${end} + ${section_alignment} - 1) / ${section_alignment} * ${section_alignment}"
     OUTPUT_FORMAT HEXADECIMAL)

run_tool(${OBJCOPY} --add-section ${section}=${table_file}
  --set-section-flags ${section}=contents,alloc,load,readonly,data
  --change-section-address ${section}=${address}
  ${work_file})
file(RENAME ${work_file} ${PROGRAM})
file(REMOVE ${table_file})
