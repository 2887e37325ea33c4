/*
 * Makes error values that carry both a readable text and the host's error code, and sorts them by
 * that code alone. NewPathError and NewSystemError put the code into a PathErrorDetail; SystemCode
 * takes it out again, and IsNotExist and IsPermission judge what it returns. ReadWholeFile passes
 * on the errors of File unchanged, so their codes stay readable, while its own refusals carry text
 * only.
 */
#include "platform/file_errors.h"

#include <cerrno>
#include <string>

#include "platform/file.h"

namespace platform {

bool IsNotExistWindowsCode(uint32_t code) { return code == 2 || code == 3 || code == 53; }

bool IsAccessDeniedWindowsCode(uint32_t code) { return code == 5; }

bool IsNotExistPosixCode(int code) { return code == ENOENT || code == ENOTDIR; }

bool IsAccessDeniedPosixCode(int code) { return code == EACCES || code == EPERM; }

common::Error FileTooLong(std::string_view path, std::size_t maxBytes) {
  return common::Error("read " + std::string(path) + ": the file is longer than " + std::to_string(maxBytes) +
                       " bytes");
}

void PathErrorDetail::Format(std::string& out, common::Spec spec) const {
  if (spec.verb == 's' || spec.verb == 'v') out += text_;
}

common::Error NewPathError(std::string_view op, std::string_view path, int code) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(SystemMessage(code));
  // The detail takes its copy of text first, since the return below moves text away.
  auto detail = std::make_shared<PathErrorDetail>(text, code);
  return common::Error(std::move(text), std::move(detail));
}

common::Error NewSystemError(std::string_view op, int code) {
  std::string text(op);
  if (!text.empty()) text += ": ";
  text += SystemMessage(code);
  auto detail = std::make_shared<PathErrorDetail>(text, code);
  return common::Error(std::move(text), std::move(detail));
}

std::optional<int> SystemCode(const common::Error& err) {
  // An error made from text alone has no such detail: the cast yields null and the error counts as
  // neither missing nor denied.
  const auto* detail = dynamic_cast<const PathErrorDetail*>(err.Detail());
  if (detail == nullptr) return std::nullopt;
  return detail->Code();
}

bool IsNotExist(const common::Error& err) {
  const auto code = SystemCode(err);
  return code && IsNotExistCode(*code);
}

bool IsPermission(const common::Error& err) {
  const auto code = SystemCode(err);
  return code && IsAccessDeniedCode(*code);
}

common::Error NotRegularFile(std::string_view path, FileKind kind) {
  return common::Error("read " + std::string(path) + ": is a " + std::string(KindName(kind)) + ", not a regular file");
}

common::Result<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  // Opened without waiting, so that a FIFO without a writer fails here at once instead
  // of holding the caller for ever; a folder opens and fails on reading.
  auto file = File::Open(path, Access::kReadNoWait);
  if (!file) return common::Fail(file.error());
  const auto info = file->Stat();
  if (!info) return common::Fail(info.error());
  // Checked before the first read, because a device such as /dev/zero never reports an end.
  if (IsSpecial(info->kind)) return common::Fail(NotRegularFile(path, info->kind));
  std::string data;
  char buf[65536];
  for (;;) {
    const auto n = file->Read(buf, sizeof buf);
    if (!n) return common::Fail(n.error());
    if (*n == 0) return data;
    // data never holds more than maxBytes, so the subtraction cannot wrap, whereas a sum could
    // under the default limit. With maxBytes 100000 and 65536 bytes held, 34464 more fit and 34465
    // fail.
    if (*n > maxBytes - data.size()) return common::Fail(FileTooLong(path, maxBytes));
    data.append(buf, *n);
  }
}

}  // namespace platform
