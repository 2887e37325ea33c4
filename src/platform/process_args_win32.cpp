#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/local_memory_win32.h"
#include "platform/process_args.h"
#include "platform/wide.h"

namespace platform {

std::vector<std::string> ProcessArgs(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  // Given an empty line the system would answer with the program's own path; the
  // process was started without arguments.
  if (line == nullptr || *line == L'\0') return {};
  int count = 0;
  const LocalMemory<wchar_t*> wide(CommandLineToArgvW(line, &count));
  if (!wide.Valid()) {
    return argv == nullptr ? std::vector<std::string>() : std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide.Get()[i]));
  return args;
}

std::optional<std::string> ProgramArgument() {
  // The same list as the process's arguments, so that both name the program alike.
  const std::vector<std::string> args = ProcessArgs(__argc, __argv);
  if (args.empty() || args[0].empty()) return std::nullopt;
  return args[0];
}

}  // namespace platform
