// Paths as UTF-8 text for tests. On Windows std::filesystem reads and writes narrow text
// in the ANSI code page, so names outside it go through the program's own conversions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/wide.h"

namespace common::test_support {

inline std::filesystem::path PathOf(std::string_view utf8) { return platform::FsPath(utf8); }

using platform::Utf8;

// The path as the host writes it: its own separators ("/" turned into "\" on Windows), in
// UTF-8. This is the form the program's path rules produce.
inline std::string HostForm(std::filesystem::path p) { return Utf8(p.make_preferred()); }

}  // namespace common::test_support
