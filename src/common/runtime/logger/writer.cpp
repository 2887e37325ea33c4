#include "common/runtime/logger/writer.h"

#include <ios>
#include <streambuf>

namespace common::runtime::logger {

namespace {

class DiscardBuffer final : public std::streambuf {
 protected:
  // not_eof turns an end-of-file argument into some other value, so the result never signals
  // failure and the stream stays good.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

common::Status nopCloser::Write(std::string_view bytes) {
  // Failures are not allowed to throw while the record is written: a stream set to throw
  // would do so even from the destructor of the write's guard (standard error flushes
  // there), which ends the process. The stream's own mask is put back afterwards.
  const std::ios::iostate mask = stream_.exceptions();
  stream_.exceptions(std::ios::goodbit);
  // A failed write earlier (a reader that went away, a full disk) must not silence every
  // later record that could be written.
  stream_.clear();
  stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream_.flush();
  const bool failed = !stream_;
  stream_.clear();
  stream_.exceptions(mask);
  if (failed) return common::Error("write to the log stream failed");
  return common::Ok();
}

std::ostream& DiscardStream() {
  static DiscardBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace common::runtime::logger
