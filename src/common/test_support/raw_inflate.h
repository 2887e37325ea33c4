// zlib's reading of deflate streams and gzip members, for tests that check other
// deflate code against it (zlib.h's global compress() cannot meet the compress
// namespace in one file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace common::test_support {

// What zlib read of a stream: its data, and how many bytes followed its end.
struct Inflated {
  std::string data;
  std::size_t left = 0;
};

// Reads one whole stream with zlib, windowBits as inflateInit2 takes them (-15 for raw
// deflate, 16 + 15 for a gzip member, whose CRC and length zlib then checks). Fails
// with "inflateInit2 failed", "unexpected end of stream" or zlib's own message.
common::Result<Inflated> Inflate(std::span<const unsigned char> stream, int windowBits);

// The stream's data, or nothing unless it is valid and ends exactly at the data's end.
std::optional<std::string> InflateRaw(std::span<const unsigned char> stream);

// Where zlib finds the stream's blocks start, in bits from the first byte's least
// significant bit (inflate with Z_BLOCK stops after each end-of-block code); the last
// is the final block's. Empty when zlib cannot read the stream.
std::vector<std::uint64_t> BlockStarts(std::span<const unsigned char> stream);

}  // namespace common::test_support
