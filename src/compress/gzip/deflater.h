// zlib's deflate behind a small interface. Kept out of namespace compress: zlib declares a
// global function of that name, so its header never meets that namespace.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace zlib_deflate {

// Receives each chunk of compressed output.
using Output = std::function<common::Status(std::string_view)>;

// One gzip member: header without name, comment or extra field, MTIME 0, XFL as zlib sets
// it for the level (0 at level 6), OS 255; then deflate data, CRC-32 and size.
class GzipDeflater {
 public:
  explicit GzipDeflater(int level);
  ~GzipDeflater();
  GzipDeflater(const GzipDeflater&) = delete;
  GzipDeflater& operator=(const GzipDeflater&) = delete;

  // Set when zlib could not be set up.
  const common::Status& InitError() const { return initError_; }
  // Compresses data, handing full output chunks to out.
  common::Status Write(std::string_view data, const Output& out);
  // Compresses what is pending and hands out the rest of the member with its trailer.
  common::Status Finish(const Output& out);

 private:
  struct State;
  common::Status Run(int flush, const Output& out);

  std::unique_ptr<State> state_;
  common::Status initError_;
};

}  // namespace zlib_deflate
