// The deflate join of the archive's gzip writer. Input: a first byte that picks the
// case, then data.
//   even: the data is a deflate stream. The walker must never fault; it must accept
//         every stream zlib reads to its very end, and where it finds a final block
//         that zlib reads, zlib must find that block at the same bit. Walked at once
//         with itself and with its part from the bit the first byte's upper bits pick,
//         both ways, each stream must give what it gives alone.
//   odd:  the data is archive content. Written through the gzip writer at the level and
//         block size the next two bytes pick, it must read back whole as one member.
#include <span>
#include <string>

#include "common/test_support/raw_inflate.h"
#include "common/test_support/tar_reader.h"
#include "compress/gzip/deflate_join.h"
#include "compress/gzip/gzip_writer.h"
#include "fuzz/fuzz_support.h"

namespace gz = compress::gzip;
namespace ts = common::test_support;

namespace {

struct StringSink : gz::Sink {
  std::string bytes;
  common::Status Write(std::string_view data) override {
    bytes.append(data);
    return common::Ok();
  }
};

void Walk(std::span<const unsigned char> stream) {
  const auto found = gz::FindFinalBlock(stream);
  if (ts::InflateRaw(stream)) fuzz::Require(found.ok());
  if (!found) return;
  const auto used = stream.first(static_cast<size_t>((found->endBit + 7) / 8));
  fuzz::Require(used.size() <= stream.size());
  if (!ts::InflateRaw(used)) return;
  const auto starts = ts::BlockStarts(used);
  fuzz::Require(!starts.empty() && starts.back() == found->headerBit);
}

bool Same(const common::Result<gz::FinalBlock>& a, const common::Result<gz::FinalBlock>& b) {
  if (a.ok() != b.ok()) return false;
  if (!a.ok()) return a.error().Text() == b.error().Text();
  return a->headerBit == b->headerBit && a->endBit == b->endBit;
}

void WalkTwo(std::span<const unsigned char> stream, unsigned pick) {
  const auto part = stream.subspan(stream.size() * pick / 128);
  const auto alone = gz::FindFinalBlock(stream);
  const auto partAlone = gz::FindFinalBlock(part);
  for (const gz::WalkOfTwo how : {gz::WalkOfTwo::kBuffered, gz::WalkOfTwo::kByPosition}) {
    const auto same = gz::FindFinalBlocks(stream, stream, how);
    fuzz::Require(Same(same[0], alone) && Same(same[1], alone));
    const auto both = gz::FindFinalBlocks(stream, part, how);
    fuzz::Require(Same(both[0], alone) && Same(both[1], partAlone));
    const auto swapped = gz::FindFinalBlocks(part, stream, how);
    fuzz::Require(Same(swapped[0], partAlone) && Same(swapped[1], alone));
  }
}

void RoundTrip(std::span<const unsigned char> input) {
  if (input.size() < 2) return;
  const int level = input[0] % 13;
  const size_t blockSize = 1 + input[1] * 16;
  const std::string data(reinterpret_cast<const char*>(input.data() + 2), input.size() - 2);
  StringSink sink;
  gz::GzipWriter gzip(sink, level, blockSize);
  // Pieces that straddle the blocks.
  for (size_t at = 0; at < data.size(); at += 333)
    fuzz::Require(gzip.Write(std::string_view(data).substr(at, 333)).ok());
  fuzz::Require(gzip.Close().ok());
  const auto read = ts::Gunzip(sink.bytes);
  fuzz::Require(read.ok() && read->data == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const unsigned char> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    Walk(rest);
    WalkTwo(rest, data[0] >> 1);
  } else {
    RoundTrip(rest);
  }
  return 0;
}
