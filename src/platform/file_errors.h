// Failures of file system calls: an error value that keeps the system's code, its
// classification as "does not exist" or "access denied", and reading a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace platform {

// Windows system errors 2 (file not found), 3 (path not found) and 53 (network path
// not found) mean that the file or a folder on its path does not exist.
bool IsNotExistWindowsCode(uint32_t code);
// Windows system error 5 means that access was denied.
bool IsAccessDeniedWindowsCode(uint32_t code);
// POSIX ENOENT and ENOTDIR mean that the file or a folder on its path does not exist.
bool IsNotExistPosixCode(int code);
// POSIX EACCES and EPERM mean that access was denied.
bool IsAccessDeniedPosixCode(int code);

// The detail of an error made by a system call: its text (which operation, on which
// path) and the host's error code (errno on POSIX, the system error on Windows).
class PathErrorDetail : public common::ErrorDetail {
 public:
  PathErrorDetail(std::string text, int code) : text_(std::move(text)), code_(code) {}
  int Code() const { return code_; }
  void Format(std::string& out, common::Spec spec) const override;

 private:
  std::string text_;
  int code_;
};

// Makes the error of operation op on path for the host's error code; its text reads
// "open /some/file: no such file or directory".
common::Error NewPathError(std::string_view op, std::string_view path, int code);

// Makes the error of a system call that names no path, with the same detail as
// NewPathError: its text is "op: " and the system's message, or the message alone
// when op is empty.
common::Error NewSystemError(std::string_view op, int code);

// The host's error code behind an error made by NewPathError, or none.
std::optional<int> SystemCode(const common::Error& err);

// True when the error is a system error meaning the file or its path does not exist.
bool IsNotExist(const common::Error& err);
// True when the error is a system error meaning access was denied.
bool IsPermission(const common::Error& err);

// Reads the whole file at path, which may hold at most maxBytes. Fails with a
// NewPathError error ("open", "stat" or "read"), for a longer file with the text
// "read <path>: the file is longer than <maxBytes> bytes" (FileTooLong), and at once,
// without waiting for a writer, for a named pipe, socket or device (NotRegularFile).
common::Result<std::string> ReadWholeFile(const std::string& path,
                                          std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
// The error of ReadWholeFile for a file longer than maxBytes.
common::Error FileTooLong(std::string_view path, std::size_t maxBytes);
// The error of ReadWholeFile for something that is no file to read: "read <path>: is a
// named pipe, not a regular file" (the kind by KindName).
common::Error NotRegularFile(std::string_view path, FileKind kind);

// The host's text for an error code, as the system words it: on Windows the system's
// own message (English where it has one) without its line end; on POSIX the C
// library's, starting in lower case to read inside a sentence. Every system error
// text that reaches the agent or the log comes from here.
std::string SystemMessage(int code);
#ifdef _WIN32
// Windows' message for a code, from the table of module when it is not null and then
// the system's: in English where there is one, otherwise in the user's language,
// without the line end Windows ends it with. Nothing when no table has a text.
std::optional<std::string> WindowsMessage(uint32_t code, void* module = nullptr);
#endif
// The host's classifications of its own error codes.
bool IsNotExistCode(int code);
bool IsAccessDeniedCode(int code);

}  // namespace platform
