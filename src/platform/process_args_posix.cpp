#include "platform/process_args.h"

#include <fstream>

namespace platform {

std::vector<std::string> ProcessArgs(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::optional<std::string> ProgramArgument() {
  // The kernel keeps the argument list as NUL-separated texts; the first is argv[0].
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::string first;
  if (!std::getline(in, first, '\0') || first.empty()) return std::nullopt;
  return first;
}

}  // namespace platform
