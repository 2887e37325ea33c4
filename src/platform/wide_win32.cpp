#include <windows.h>

#include "platform/wide.h"

#include "platform/files.h"
#include "platform/path_rules.h"

namespace platform {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // Without MB_ERR_INVALID_CHARS the conversion replaces bad bytes instead of failing.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring WidenPath(std::string_view utf8) {
  std::string workingDir;
  if (!path::IsAbs(utf8, path::Style::kWindows)) {
    if (auto wd = WorkingDir()) workingDir = std::move(*wd);
  }
  return Widen(path::SystemForm(utf8, workingDir));
}

// std::filesystem's own UTF-8 conversions throw on bad input; these never do.
std::filesystem::path FsPath(std::string_view utf8) { return std::filesystem::path(Widen(utf8)); }

std::string Utf8(const std::filesystem::path& path) { return Narrow(path.native()); }

}  // namespace platform
