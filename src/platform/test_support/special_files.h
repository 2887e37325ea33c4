// Special files for tests of code that must never wait on one.
#pragma once

#include <filesystem>

namespace platform::test_support {

// Makes a FIFO (named pipe) at path; false where the system has no such files in its
// folders (Windows) or making it failed.
bool MakeFifo(const std::filesystem::path& path);

}  // namespace platform::test_support
