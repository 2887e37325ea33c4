#include "platform/hostname.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

std::optional<std::string> HostName() {
  char buf[MAX_COMPUTERNAME_LENGTH + 256] = {};
  DWORD size = sizeof buf;
  if (!GetComputerNameExA(ComputerNameDnsHostname, buf, &size) || size == 0) return std::nullopt;
  return std::string(buf, size);
}

std::optional<std::string> ProgramArgument() {
  if (__argc < 1 || __argv == nullptr || __argv[0] == nullptr || __argv[0][0] == '\0') {
    return std::nullopt;
  }
  return std::string(__argv[0]);
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

char PathSeparator() { return '\\'; }

}  // namespace platform
