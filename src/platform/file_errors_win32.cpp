#include <windows.h>

#include "platform/file_errors.h"

namespace platform {

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

std::string SystemMessage(int code) {
  char* buf = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  if (n == 0 || buf == nullptr) return "system error " + std::to_string(static_cast<unsigned>(code));
  std::string text(buf, n);
  LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

bool IsNotExistCode(int code) { return IsNotExistWindowsCode(static_cast<uint32_t>(code)); }

bool IsAccessDeniedCode(int code) { return IsAccessDeniedWindowsCode(static_cast<uint32_t>(code)); }

common::Result<std::string> ReadWholeFile(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    data.append(buf, n);
  }
}

}  // namespace platform
