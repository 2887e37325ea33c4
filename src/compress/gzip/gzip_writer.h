// A gzip member writer over a sink, on libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "compress/gzip/tar_writer.h"

namespace compress::gzip {

// The compression level of the archive (libdeflate's): the least CPU that keeps the
// archive of typical logs within 3% of the size zlib's default level gives.
inline constexpr int kDefaultLevel = 6;

// Writes one gzip member to the sink: header without name, comment or extra field, MTIME
// 0, XFL 0, OS 255 (so the same input makes the same bytes on every system), deflate
// data, CRC-32 and size. libdeflate compresses whole buffers, so the input is compressed
// in blocks of blockSize bytes, each a deflate stream of its own that is joined to the
// next (ContinueStreams, two blocks' streams at a time: a compressed block waits for the
// next); memory stays within about three blocks. The first failure sticks: every later
// call returns it.
class GzipWriter : public Sink {
 public:
  // Large enough that starting each block without the data before it costs little.
  static constexpr std::size_t kBlockSize = 4 << 20;

  explicit GzipWriter(Sink& out, int level = kDefaultLevel, std::size_t blockSize = kBlockSize);
  ~GzipWriter() override;
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  common::Status Write(std::string_view data) override;
  // Compresses what is pending as the final block and writes the trailer.
  common::Status Close();

 private:
  struct Compressor;
  common::Status compress(std::string_view block, bool final);

  Sink& out_;
  const std::size_t blockSize_;
  std::unique_ptr<Compressor> compressor_;
  std::string pending_;
  std::size_t capacity_ = 0;  // of compressed_ and held_
  std::unique_ptr<unsigned char[]> compressed_;
  // A compressed block that waits for the next one, heldSize_ bytes of it (0: none
  // waits; a compressed block is never empty).
  std::unique_ptr<unsigned char[]> held_;
  std::size_t heldSize_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  bool started_ = false;  // the header was written
  bool closed_ = false;
  common::Status error_;
};

}  // namespace compress::gzip
