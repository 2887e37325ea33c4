// The multipart/form-data body of one upload: a single file part, streamed from the
// open file so that the body is never held in memory whole.
//
// Bytes, with B the boundary and F the escaped file name:
//   "--" B CRLF
//   "Content-Disposition: form-data; name=\"<field>\"; filename=\"" F "\"" CRLF
//   "Content-Type: application/octet-stream" CRLF
//   CRLF
//   <the file's bytes>
//   CRLF "--" B "--" CRLF
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"
#include "platform/https_client.h"

namespace upload::https {

// A fresh boundary: 30 bytes from the system's cryptographic source as 60 lower-case
// hexadecimal digits. Fails only when that source cannot be read.
common::Result<std::string> NewBoundary();

// The file name as a quoted-string parameter wants it: each backslash doubled, each
// double quote preceded by a backslash.
std::string EscapeQuotes(std::string_view s);

class MultipartFileBody final : public platform::BodySource {
 public:
  // `file` is read from its start and stays owned by the caller; `fileSize` is the
  // number of its bytes the part carries.
  MultipartFileBody(std::string boundary, std::string_view fieldName, std::string_view fileName, platform::File& file,
                    std::uint64_t fileSize);

  // "multipart/form-data; boundary=" followed by the boundary, unquoted.
  std::string ContentType() const;
  // Everything before the file's bytes, and everything after them.
  const std::string& Head() const { return head_; }
  const std::string& Tail() const { return tail_; }

  std::uint64_t Size() const override;
  common::Result<std::size_t> Read(char* out, std::size_t size) override;
  common::Status Rewind() override;

  // The first read or rewind failure of the file, kept after the exchange stops.
  const common::Status& Failure() const { return failure_; }

 private:
  common::Result<std::size_t> fail(common::Error err);

  std::string boundary_;
  std::string head_;
  std::string tail_;
  platform::File& file_;
  std::uint64_t fileSize_;
  std::uint64_t pos_ = 0;  // offset of the next byte in the whole body
  common::Status failure_;
};

}  // namespace upload::https
