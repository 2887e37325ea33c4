// The stream a logger writes its records to.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "base/error.h"

namespace common::runtime::logger {

// A writable, closable stream. Each record arrives in one Write call.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all bytes or returns the error; the logger ignores the result.
  virtual common::Status Write(std::string_view bytes) = 0;
  // Releases what the writer holds open.
  virtual common::Status Close() = 0;
};

// Wraps a plain stream so that it can stand as a logger's writer: writing forwards to
// the stream, closing does nothing, so replacing the writer never closes the stream.
// A failed write returns its error and leaves the stream ready for the next one; it
// never throws, whatever failures the stream is set to throw on.
class nopCloser final : public Writer {
 public:
  explicit nopCloser(std::ostream& stream) : stream_(stream) {}
  common::Status Write(std::string_view bytes) override;
  common::Status Close() override { return common::Ok(); }

 private:
  std::ostream& stream_;
};

// A stream that accepts and drops every byte.
std::ostream& DiscardStream();

}  // namespace common::runtime::logger
