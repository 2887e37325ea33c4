#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/file_errors.h"

namespace platform {

std::string SystemMessage(int code) {
  char buf[256] = {};
  // GNU strerror_r may return a static text instead of filling buf.
  std::string text = strerror_r(code, buf, sizeof buf);
  // System texts read in lower case inside a sentence: "open x: no such file or directory".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool IsNotExistCode(int code) { return IsNotExistPosixCode(code); }

bool IsAccessDeniedCode(int code) { return IsAccessDeniedPosixCode(code); }

}  // namespace platform
