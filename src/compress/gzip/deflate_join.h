// Joining whole-buffer deflate streams into one: every stream but the last must end
// with a block that is not final, byte-aligned, so that the next one can follow it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace compress::gzip {

// Where the final block of a deflate stream lies, in bits from the least significant
// bit of the first byte: its BFINAL bit, and the first bit after its end-of-block code.
struct FinalBlock {
  std::uint64_t headerBit = 0;
  std::uint64_t endBit = 0;
};

// Walks the blocks of a deflate stream up to its final block, decoding the symbols of
// each block without producing its output. Fails with "deflate: ..." on a stream that
// is not valid deflate (distances are not checked against the data before them) or that
// ends before its final block does.
common::Result<FinalBlock> FindFinalBlock(std::span<const unsigned char> stream);

// How FindFinalBlocks walks two streams in one loop: each walk with its own bit buffer
// (where registers hold 64 bits), or each only by its bit position, with a load of four
// bytes for each look-up (so that both walks fit the few registers of a 32-bit machine).
enum class WalkOfTwo { kBuffered, kByPosition };
inline constexpr WalkOfTwo kWalkOfTwo = sizeof(void*) >= 8 ? WalkOfTwo::kBuffered : WalkOfTwo::kByPosition;

// FindFinalBlock of two streams at once, in one loop that walks both (each walk waits on
// a table's load for every symbol; two walks side by side wait at the same time). Each
// result is the one FindFinalBlock gives for its stream, whichever the way.
std::array<common::Result<FinalBlock>, 2> FindFinalBlocks(std::span<const unsigned char> first,
                                                          std::span<const unsigned char> second,
                                                          WalkOfTwo how = kWalkOfTwo);

// The bytes that ContinueStream may add after a stream's own: the empty stored block.
inline constexpr std::size_t kContinueSlack = 5;

// Makes the complete deflate stream in buffer's first size bytes one that goes on: its
// final block's BFINAL bit is cleared and an empty stored block follows, which ends on a
// byte boundary. buffer must hold size + kContinueSlack bytes. Returns the new size;
// fails as FindFinalBlock does, and on bytes after the final block's last byte.
common::Result<std::size_t> ContinueStream(std::span<unsigned char> buffer, std::size_t size);

// ContinueStream of two streams, their final blocks found by FindFinalBlocks. Returns
// both new sizes; fails as ContinueStream fails on the first that does.
common::Result<std::array<std::size_t, 2>> ContinueStreams(std::span<unsigned char> first, std::size_t firstSize,
                                                           std::span<unsigned char> second, std::size_t secondSize,
                                                           WalkOfTwo how = kWalkOfTwo);

}  // namespace compress::gzip
