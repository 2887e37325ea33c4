// zlib's reading of raw deflate streams, for tests that check other deflate code
// against it (zlib.h's global compress() cannot meet the compress namespace in one
// file).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common::test_support {

// The stream's data, or nothing unless it is valid and ends exactly at the data's end.
std::optional<std::string> InflateRaw(std::span<const unsigned char> stream);

// Where zlib finds the stream's blocks start, in bits from the first byte's least
// significant bit (inflate with Z_BLOCK stops after each end-of-block code); the last
// is the final block's. Empty when zlib cannot read the stream.
std::vector<std::uint64_t> BlockStarts(std::span<const unsigned char> stream);

}  // namespace common::test_support
