#include <sys/stat.h>

#include "platform/test_support/special_files.h"

namespace platform::test_support {

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace platform::test_support
