#include <windows.h>

#include "platform/file_errors.h"
#include "platform/wide.h"

namespace platform {

namespace {

// The message for a code in one language, or nothing when the tables have none there.
std::optional<std::string> FormatMessageIn(DWORD code, DWORD language, HMODULE module) {
  wchar_t* buffer = nullptr;
  const DWORD source =
      module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code,
                                 language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) {
    if (buffer != nullptr) LocalFree(buffer);
    return std::nullopt;
  }
  std::wstring_view text(buffer, n);
  // The system ends its messages with a line end, which has no place inside a sentence;
  // the closing period stays, as the system words it.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string utf8 = Narrow(text);
  LocalFree(buffer);
  if (utf8.empty()) return std::nullopt;
  return utf8;
}

}  // namespace

std::optional<std::string> WindowsMessage(uint32_t code, void* module) {
  const auto handle = static_cast<HMODULE>(module);
  // English first, so that logs read the same on every machine; the user's language
  // when there is no English text.
  if (auto text = FormatMessageIn(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), handle)) return text;
  return FormatMessageIn(code, 0, handle);
}

std::string SystemMessage(int code) {
  const auto dword = static_cast<DWORD>(code);
  if (auto text = WindowsMessage(dword)) return *text;
  return "system error " + std::to_string(dword);
}

bool IsNotExistCode(int code) { return IsNotExistWindowsCode(static_cast<uint32_t>(code)); }

bool IsAccessDeniedCode(int code) { return IsAccessDeniedWindowsCode(static_cast<uint32_t>(code)); }

common::Result<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  // Backup semantics let a folder open, so that it fails on reading as on POSIX
  // instead of looking like a denied access.
  const HANDLE h =
      CreateFileW(WidenPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(NewPathError("open", path, static_cast<int>(GetLastError())));
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{h};
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      return common::Fail(NewPathError("read", path, static_cast<int>(GetLastError())));
    }
    if (n == 0) return data;
    if (n > maxBytes - data.size()) return common::Fail(FileTooLong(path, maxBytes));
    data.append(buf, n);
  }
}

}  // namespace platform
