#include "platform/hostname.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace platform {

std::optional<std::string> HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> ProgramArgument() {
  // The kernel keeps the argument list as NUL-separated texts; the first is argv[0].
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::string first;
  if (!std::getline(in, first, '\0') || first.empty()) return std::nullopt;
  return first;
}

bool IsPathSeparator(char c) { return c == '/'; }

char PathSeparator() { return '/'; }

}  // namespace platform
