/*
 * Makes a named pipe for its owner; an existing path gives false.
 */
#include <sys/stat.h>

#include "common/test_support/special_files.h"

namespace common::test_support {

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace common::test_support
