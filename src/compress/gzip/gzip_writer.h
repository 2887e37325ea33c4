// A gzip member writer over a sink.
#pragma once

#include <string_view>

#include "base/error.h"
#include "common/gzip/deflater.h"
#include "compress/gzip/tar_writer.h"

namespace compress::gzip {

// The compression level of the archive: zlib's default.
inline constexpr int kDefaultLevel = 6;

// Writes one gzip member (see common::gzip::GzipDeflater) to the sink in fixed-size
// chunks; memory does not grow with the input. The first failure sticks: every later
// call returns it.
class GzipWriter : public Sink {
 public:
  explicit GzipWriter(Sink& out, int level = kDefaultLevel);

  common::Status Write(std::string_view data) override;
  // Compresses what is pending and writes the trailer (CRC-32 and size).
  common::Status Close();

 private:
  Sink& out_;
  common::Result<common::gzip::GzipDeflater> deflater_;
  common::gzip::Output forward_;
  bool closed_ = false;
  common::Status error_;
};

}  // namespace compress::gzip
