// Process facts the logger needs from the operating system: the host name and the
// program's invocation path.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The host name the operating system reports, or nothing when the lookup fails.
std::optional<std::string> HostName();

// The first command-line argument exactly as the program was invoked with it, or
// nothing when the process has none.
std::optional<std::string> ProgramArgument();

// True for the characters that separate path elements on this system.
bool IsPathSeparator(char c);

// The separator used when joining path elements on this system.
char PathSeparator();

}  // namespace platform
