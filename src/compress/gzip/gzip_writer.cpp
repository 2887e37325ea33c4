/*
 * Turns bytes that arrive in pieces of any length into one gzip member on a sink. Write cuts the
 * input into blocks and hands each to compress, which keeps the checksum and size up to date and
 * sends out the header and the deflate data. Close passes what is left as the final block and then
 * writes the trailer. A failure recorded in error_ stops both.
 */
#include "compress/gzip/gzip_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <span>
#include <utility>

#include "compress/gzip/deflate_join.h"
#include "platform/scoped_handle.h"

namespace compress::gzip {

namespace {

// ID1 ID2, CM deflate, FLG none, MTIME 0, XFL 0, OS unknown.
constexpr unsigned char kHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

// Least significant byte first on every host: 0x01020304 is written as 04 03 02 01.
void PutLittleEndian32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string_view Bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// libdeflate's compressor, freed with its owner.
struct CompressorTraits {
  using Handle = libdeflate_compressor*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle h) {
    libdeflate_free_compressor(h);
    return 0;
  }
};

}  // namespace

struct GzipWriter::Compressor {
  platform::ScopedHandle<CompressorTraits> handle;
};

// A blockSize of 0 becomes 1, since Write would never get past an empty block.
GzipWriter::GzipWriter(Sink& out, int level, std::size_t blockSize)
    : out_(out),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      compressor_(std::make_unique<Compressor>(
          Compressor{platform::ScopedHandle<CompressorTraits>(libdeflate_alloc_compressor(level))})) {
  // The allocation gives null for a level libdeflate does not know or when memory runs out; the
  // first Write or Close then reports the error.
  if (!compressor_->handle.Valid()) {
    error_ = common::Error("gzip: libdeflate: cannot set up the compressor");
    return;
  }
  // The bound holds for any block up to blockSize_ bytes. held_ gets the same capacity, as
  // compress swaps the two buffers.
  capacity_ = libdeflate_deflate_compress_bound(compressor_->handle.Get(), blockSize_) + kContinueSlack;
  compressed_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
}

// Defaulted here, where Compressor is a complete type, which unique_ptr needs to delete it.
GzipWriter::~GzipWriter() = default;

// With blocks of 4, "ab" and then "cdefghij": "cd" fills pending_ up to a block, "efgh" is
// compressed in place and "ij" waits in pending_.
common::Status GzipWriter::Write(std::string_view data) {
  if (!error_.ok()) return error_;
  if (closed_) return error_ = common::Error("gzip: write after close");
  while (!data.empty()) {
    // A whole block at hand is compressed where it lies.
    if (pending_.empty() && data.size() >= blockSize_) {
      if (auto err = compress(data.substr(0, blockSize_), false); !err.ok()) return err;
      data.remove_prefix(blockSize_);
      continue;
    }
    const std::size_t take = std::min(blockSize_ - pending_.size(), data.size());
    if (pending_.capacity() < blockSize_) pending_.reserve(blockSize_);
    pending_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (pending_.size() == blockSize_) {
      if (auto err = compress(pending_, false); !err.ok()) return err;
      pending_.clear();
    }
  }
  return common::Ok();
}

common::Status GzipWriter::Close() {
  if (!error_.ok()) return error_;
  if (closed_) return common::Ok();
  closed_ = true;
  // Runs even when pending_ is empty, because the deflate data must end with a final block.
  if (auto err = compress(pending_, true); !err.ok()) return err;
  pending_ = std::string();
  unsigned char trailer[8];
  PutLittleEndian32(trailer, crc_);
  // The gzip size field is modulo 2^32: an input of 4294967301 bytes writes 5.
  PutLittleEndian32(trailer + 4, static_cast<std::uint32_t>(size_));
  return error_ = out_.Write(Bytes(trailer, sizeof trailer));
}

common::Status GzipWriter::compress(std::string_view block, bool final) {
  if (!started_) {
    started_ = true;
    error_ = out_.Write(Bytes(kHeader, sizeof kHeader));
    if (!error_.ok()) return error_;
  }
  crc_ = libdeflate_crc32(crc_, block.data(), block.size());
  size_ += block.size();
  const std::size_t n =
      libdeflate_deflate_compress(compressor_->handle.Get(), block.data(), block.size(), compressed_.get(), capacity_);
  if (n == 0) return error_ = common::Error("gzip: libdeflate: the compressed block does not fit its bound");
  // Each block's stream but the last ends with a block that is not final, byte-aligned,
  // so that the next block's stream follows it in the same member. The walk that finds
  // where a stream's final block lies takes two streams at once: a block waits for the
  // next one before both go out.
  if (final) {
    if (heldSize_ != 0) {
      const auto joined = ContinueStream(std::span(held_.get(), capacity_), std::exchange(heldSize_, 0));
      if (!joined) return error_ = common::Error("gzip: " + joined.error().Text());
      if (error_ = out_.Write(Bytes(held_.get(), *joined)); !error_.ok()) return error_;
    }
    return error_ = out_.Write(Bytes(compressed_.get(), n));
  }
  // Of blocks A, B and C, A waits, B sends out both and C waits again.
  if (heldSize_ == 0) {
    // An input shorter than one block has only the final block, so it never needs this second
    // buffer.
    if (!held_) held_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
    std::swap(held_, compressed_);
    heldSize_ = n;
    return common::Ok();
  }
  const auto joined = ContinueStreams(std::span(held_.get(), capacity_), std::exchange(heldSize_, 0),
                                      std::span(compressed_.get(), capacity_), n);
  if (!joined) return error_ = common::Error("gzip: " + joined.error().Text());
  if (error_ = out_.Write(Bytes(held_.get(), (*joined)[0])); !error_.ok()) return error_;
  return error_ = out_.Write(Bytes(compressed_.get(), (*joined)[1]));
}

}  // namespace compress::gzip
