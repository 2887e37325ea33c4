# Compiler and linker hardening, where the toolchain has it. Not in the sanitizer and
# fuzz builds: those check memory more closely themselves, and the fortified library
# calls would hide some of the accesses they watch.
if(VELO_SANITIZE OR VELO_TSAN OR VELO_FUZZ)
  return()
endif()

add_compile_options(-fstack-protector-strong)
set(VELO_STACK_PROTECTOR ON)
# The checked library calls need optimisation (glibc warns without it, which -Werror
# would turn into a failed Debug build); a level given from outside gives way to ours.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")

if(WIN32)
  # The program seeds the runtime's guard itself (src/platform/dll_search_win32.cpp).
  add_compile_definitions(VELO_STACK_PROTECTOR)
  # The checks live in libssp, which the driver links (statically, like the rest of
  # the runtime) only when it sees the flag at link time too.
  add_link_options(-fstack-protector-strong)
else()
  add_compile_options(-fstack-clash-protection)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  # Full RELRO: every symbol bound at start, then the whole relocation area read-only.
  add_link_options(-Wl,-z,relro,-z,now)
endif()
