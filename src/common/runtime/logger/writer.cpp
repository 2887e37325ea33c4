#include "common/runtime/logger/writer.h"

#include <exception>
#include <streambuf>
#include <string>

namespace common::runtime::logger {

namespace {

constexpr std::string_view kWriteFailed = "write to the log stream failed";

class DiscardBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

common::Status nopCloser::Write(std::string_view bytes) {
  // A failed write earlier (a reader that went away, a full disk) must not silence every
  // later record that could be written.
  stream_.clear();
  try {
    stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream_.flush();
  } catch (const std::exception&) {
    // A stream set to throw on failure: the record is lost all the same, never the caller.
    stream_.clear();
    return common::Error(std::string(kWriteFailed));
  }
  if (!stream_) return common::Error(std::string(kWriteFailed));
  return std::nullopt;
}

std::ostream& DiscardStream() {
  static DiscardBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace common::runtime::logger
