#include "platform/process_args.h"

namespace platform {

std::vector<std::string> ProcessArgs(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
