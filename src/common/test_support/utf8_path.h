// Paths as UTF-8 text for tests. On Windows std::filesystem reads and writes narrow text
// in the ANSI code page, so names outside it go through char8_t here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common::test_support {

inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// The path as the host writes it: its own separators ("/" turned into "\" on Windows), in
// UTF-8. This is the form the program's path rules produce.
inline std::string HostForm(std::filesystem::path p) { return Utf8(p.make_preferred()); }

}  // namespace common::test_support
