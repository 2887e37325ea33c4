#include "platform/hostname.h"

#include <windows.h>

#include <cstdlib>

#include "platform/process_args.h"
#include "platform/wide.h"

namespace platform {

std::optional<std::string> HostName() {
  DWORD size = 0;
  // The first call reports the size needed, its end included.
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size) || size == 0) return std::nullopt;
  name.resize(size);
  return Narrow(name);
}

std::optional<std::string> ProgramArgument() {
  // The same list as the process's arguments, so that both name the program alike.
  const std::vector<std::string> args = ProcessArgs(__argc, __argv);
  if (args.empty() || args[0].empty()) return std::nullopt;
  return args[0];
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

char PathSeparator() { return '\\'; }

}  // namespace platform
