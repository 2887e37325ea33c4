#include "common/runtime/logger/writer.h"

#include <streambuf>

namespace common::runtime::logger {

namespace {

class DiscardBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

common::Status nopCloser::Write(std::string_view bytes) {
  // A failed write earlier must not silence every later record.
  stream_.clear();
  stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream_.flush();
  if (!stream_) return common::Error("write to the log stream failed");
  return common::Ok();
}

std::ostream& DiscardStream() {
  static DiscardBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace common::runtime::logger
