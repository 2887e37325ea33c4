// The process's argument list.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments the process was started with, argument 0 (the executable) included,
// in UTF-8. On Windows they are read from the wide command line, so names outside the
// ANSI code page survive.
std::vector<std::string> ProcessArgs(int argc, char** argv);

}  // namespace platform
