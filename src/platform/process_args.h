// The process's argument list.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The arguments the process was started with, argument 0 (the executable) included,
// in UTF-8. On Windows they are read from the wide command line, so names outside the
// ANSI code page survive.
std::vector<std::string> ProcessArgs(int argc, char** argv);

// Argument 0 exactly as the program was invoked with it, or nothing when the process
// has none; available before main has handed its arguments on. On Windows it is the
// first of ProcessArgs; on POSIX the kernel's copy of argv[0].
std::optional<std::string> ProgramArgument();

}  // namespace platform
