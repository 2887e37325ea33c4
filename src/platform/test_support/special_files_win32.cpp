#include "platform/test_support/special_files.h"

namespace platform::test_support {

// Windows keeps its named pipes under \\.\pipe\, never in a folder of files.
bool MakeFifo(const std::filesystem::path&) { return false; }

}  // namespace platform::test_support
