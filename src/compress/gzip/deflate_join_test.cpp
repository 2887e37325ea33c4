#include "compress/gzip/deflate_join.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_support/raw_inflate.h"

namespace compress::gzip {
namespace {

using Bytes = std::vector<unsigned char>;
using common::test_support::BlockStarts;
using common::test_support::InflateRaw;

Bytes Deflate(const std::string& input, int level) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  Bytes out(libdeflate_deflate_compress_bound(c.get(), input.size()) + kContinueSlack);
  const std::size_t n = libdeflate_deflate_compress(c.get(), input.data(), input.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

std::string Text(std::size_t size, unsigned seed) {
  std::mt19937 rnd(seed);
  std::string out;
  while (out.size() < size) out += "line " + std::to_string(rnd() % 5000) + (rnd() % 3 ? " ok\n" : " retry later\n");
  out.resize(size);
  return out;
}

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 rnd(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rnd());
  return out;
}

// The walker finds the final block where zlib does, for streams of every block type
// and of many blocks (libdeflate splits long inputs), and its end is the stream's last
// byte.
TEST(DeflateJoinTest, FindsTheFinalBlockWhereZlibDoes) {
  // A run of one byte: matches of the longest length, 258, at distance 1.
  const std::string inputs[] = {"",
                                "a",
                                Text(1000, 1),
                                Text(400'000, 2),
                                Noise(100'000, 3),
                                std::string(100'000, 'z'),
                                Text(50'000, 4) + Noise(30'000, 5) + std::string(5000, ' ') + Text(200'000, 6)};
  for (const std::string& input : inputs) {
    for (const int level : {0, 1, 4, 6, 9, 12}) {
      SCOPED_TRACE("size " + std::to_string(input.size()) + ", level " + std::to_string(level));
      const Bytes stream = Deflate(input, level);
      const auto found = FindFinalBlock(stream);
      ASSERT_TRUE(found) << found.error().Text();
      const auto starts = BlockStarts(stream);
      ASSERT_FALSE(starts.empty());
      EXPECT_EQ(found->headerBit, starts.back());
      EXPECT_EQ((found->endBit + 7) / 8, stream.size());
      EXPECT_GT(found->endBit, found->headerBit + 3);
    }
  }
}

// Streams made by hand, for the cases libdeflate never writes.
TEST(DeflateJoinTest, HandMadeStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    std::uint64_t headerBit;  // or, with an error, 0
    std::uint64_t endBit;
    const char* error;
  };
  const Case cases[] = {
      // Not final, fixed, end of block; then final, fixed, end of block.
      {"two empty fixed blocks", {0x02, 0x0c, 0x00}, 10, 20, nullptr},
      {"final empty stored block", {0x01, 0x00, 0x00, 0xff, 0xff}, 0, 40, nullptr},
      {"stored block, then final fixed", {0x00, 0x02, 0x00, 0xfd, 0xff, 'h', 'i', 0x03, 0x00}, 56, 66, nullptr},
      {"nothing", {}, 0, 0, "deflate: stream ends before its final block"},
      {"no final block", {0x00, 0x00, 0x00, 0xff, 0xff}, 0, 0, "deflate: stream ends before its final block"},
      {"block type 3", {0x07}, 0, 0, "deflate: invalid block type"},
      {"stored lengths that disagree",
       {0x01, 0x01, 0x00, 0x00, 0x00, 'x'},
       0,
       0,
       "deflate: invalid stored block lengths"},
      {"stored block cut short",
       {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'},
       0,
       0,
       "deflate: stream ends inside a stored block"},
      {"end of block past the end", {0x03}, 0, 0, "deflate: stream ends inside a block"},
      {"287 literal/length codes", {0xf5, 0x00, 0x00}, 0, 0, "deflate: too many length or distance symbols"},
      // Fixed block holding the length code 286, which no stream may use.
      {"length code 286", {0x1b, 0x03}, 0, 0, "deflate: invalid literal/length code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = FindFinalBlock(c.stream);
    if (c.error) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(found) << found.error().Text();
    EXPECT_EQ(found->headerBit, c.headerBit);
    EXPECT_EQ(found->endBit, c.endBit);
  }
}

// A continued stream followed by another stream inflates to both inputs, whatever bit
// of its last byte the final block ended on.
TEST(DeflateJoinTest, JoinsAtEveryBitOfTheLastByte) {
  std::array<bool, 8> seen{};
  const std::string next = Text(3000, 7);
  const Bytes tail = Deflate(next, 6);
  for (unsigned seed = 0; seed < 400; ++seed) {
    const std::string input = Text(1 + seed * 37 % 5000, seed);
    Bytes stream = Deflate(input, 1 + seed % 12);
    const auto found = FindFinalBlock(stream);
    ASSERT_TRUE(found) << found.error().Text();
    const unsigned bit = found->endBit % 8;
    if (seen[bit] && seed > 50) continue;
    seen[bit] = true;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", end at bit " + std::to_string(bit));
    const std::size_t size = stream.size();
    stream.resize(size + kContinueSlack);
    const auto continued = ContinueStream(stream, size);
    ASSERT_TRUE(continued) << continued.error().Text();
    stream.resize(*continued);
    EXPECT_FALSE(InflateRaw(stream)) << "a continued stream has no final block";
    stream.insert(stream.end(), tail.begin(), tail.end());
    EXPECT_EQ(InflateRaw(stream), input + next);
  }
  for (unsigned bit = 0; bit < 8; ++bit) EXPECT_TRUE(seen[bit]) << "no stream ended at bit " << bit;
}

TEST(DeflateJoinTest, ContinueRefusesWhatItCannotJoin) {
  Bytes trailing = {0x03, 0x00, 0x00, 0, 0, 0, 0, 0};
  const auto extra = ContinueStream(trailing, 3);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().Text(), "deflate: bytes after the final block");
  Bytes tight = {0x03, 0x00, 0, 0, 0, 0};
  const auto noRoom = ContinueStream(tight, 2);
  ASSERT_FALSE(noRoom);
  EXPECT_EQ(noRoom.error().Text(), "deflate: no room to continue the stream");
  Bytes broken = {0x07, 0, 0, 0, 0, 0};
  EXPECT_FALSE(ContinueStream(broken, 1));
}

}  // namespace
}  // namespace compress::gzip
