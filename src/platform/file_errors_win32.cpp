#include <windows.h>

#include "platform/file_errors.h"
#include "platform/local_memory_win32.h"
#include "platform/wide.h"

namespace platform {

namespace {

// The message for a code in one language, or nothing when the tables have none there.
std::optional<std::string> FormatMessageIn(DWORD code, DWORD language, HMODULE module) {
  wchar_t* allocated = nullptr;
  const DWORD source =
      module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code,
                                 language, reinterpret_cast<wchar_t*>(&allocated), 0, nullptr);
  const LocalMemory<wchar_t> buffer(allocated);
  if (n == 0 || !buffer.Valid()) return std::nullopt;
  std::wstring_view text(buffer.Get(), n);
  // The system ends its messages with a line end, which has no place inside a sentence;
  // the closing period stays, as the system words it.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string utf8 = Narrow(text);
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

}  // namespace platform
