#include "platform/wide.h"

namespace platform {

// POSIX names are bytes: the UTF-8 text is the name.
std::filesystem::path FsPath(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string Utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
