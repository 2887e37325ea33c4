// A streaming tar writer: 512-byte blocks, one header (or header pair) per entry, the
// contents padded to the block size, two zero blocks at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace compress::gzip {

// Where a writer sends its bytes.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes all of data or fails.
  virtual common::Status Write(std::string_view data) = 0;
};

// The fields of a regular-file entry; everything else is zero or empty.
struct TarHeader {
  std::string name;
  int64_t size = 0;
  int64_t mode = 0;
  int64_t mtime = 0;  // whole seconds since 1970
};

// Error texts of the writer.
inline constexpr std::string_view kWriteTooLong = "tar: write too long";
inline constexpr std::string_view kWriterClosed = "tar: write after close";

// Writes ustar headers where every field fits, a pax extended header ("path", "size",
// "mtime" records) before the ustar header where a name, size or time does not, and
// the GNU form with base-256 numbers where a field fits neither (a mode above 7 octal
// digits). The first failure of the sink sticks: every later call returns it.
class TarWriter {
 public:
  explicit TarWriter(Sink& out) : out_(out) {}
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Starts an entry. Fails with "tar: missed writing N bytes" when the previous entry
  // got fewer bytes than its size.
  common::Status WriteHeader(const TarHeader& header);

  // Appends to the current entry; bytes beyond its size are dropped and give
  // kWriteTooLong after the ones that fit are written.
  common::Status Write(std::string_view data);

  // Pads the last entry and writes the two zero blocks. Fails like WriteHeader when the
  // last entry is short; the end blocks are then not written.
  common::Status Close();

 private:
  common::Status Flush();
  common::Status Emit(std::string_view data);
  common::Status WriteBlock(const std::string& block, int64_t size);

  Sink& out_;
  int64_t remaining_ = 0;  // bytes the current entry still expects
  int64_t padding_ = 0;    // zero bytes that complete its last block
  common::Status error_;   // the sink's first failure
  bool closed_ = false;
};

}  // namespace compress::gzip
