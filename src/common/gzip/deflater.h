// zlib's deflate behind a small interface, for the log file's compressed backups (the
// archive compresses on libdeflate: compress/gzip/gzip_writer.h).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace common::gzip {

// Receives each chunk of compressed output.
using Output = std::function<common::Status(std::string_view)>;

// How the member's header names the system that wrote it.
enum class OsField {
  kUnknown,  // 255, so that the same input makes the same bytes on every system
  kZlibs,    // what zlib writes by itself: the system it was built for
};

// One gzip member: header without name, comment or extra field, MTIME 0, XFL as zlib sets
// it for the level (0 at level 6), the OS field as asked; then deflate data, CRC-32 and
// size. A failure names its cause ("gzip: deflate: ...", or the output's own error).
class GzipDeflater {
 public:
  // A deflater at the level; fails when zlib cannot be set up ("gzip: init: ...",
  // "gzip: header: ...").
  static common::Result<GzipDeflater> Make(int level, OsField os = OsField::kUnknown);
  GzipDeflater(GzipDeflater&&) noexcept;
  GzipDeflater& operator=(GzipDeflater&&) noexcept;
  ~GzipDeflater();

  // Compresses data, handing full output chunks to out.
  common::Status Write(std::string_view data, const Output& out);
  // Compresses what is pending and hands out the rest of the member with its trailer.
  common::Status Finish(const Output& out);

 private:
  struct State;
  explicit GzipDeflater(std::unique_ptr<State> state);
  common::Status Run(int flush, const Output& out);

  // Kept on the heap: zlib's stream must not move once it is set up.
  std::unique_ptr<State> state_;
};

}  // namespace common::gzip
