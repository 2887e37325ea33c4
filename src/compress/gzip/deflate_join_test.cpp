#include "compress/gzip/deflate_join.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <initializer_list>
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

// A deflate writer for streams libdeflate never writes: blocks of given code lengths
// holding given symbols, so that the walker meets codes longer than its tables' bits,
// incomplete and empty distance codes, fixed and stored blocks.
class StreamWriter {
 public:
  // A symbol of a block: a literal (below 256), the end of block (256, added by Block),
  // or a length symbol with the distance symbol that follows it.
  struct Symbol {
    int litLen;
    int dist = -1;
  };

  void Stored(bool final, const std::string& data) {
    Put(final, 1);
    Put(0, 2);
    if (bits_ % 8) Put(0, 8 - bits_ % 8);
    Put(static_cast<std::uint32_t>(data.size()), 16);
    Put(static_cast<std::uint32_t>(data.size()) ^ 0xffff, 16);
    for (const char c : data) Put(static_cast<unsigned char>(c), 8);
    out_ += data;
  }

  // A dynamic block (or, with no lengths given, a fixed one) of the symbols.
  void Block(bool final, std::vector<std::uint8_t> litLenLengths, std::vector<std::uint8_t> distLengths,
             const std::vector<Symbol>& symbols, bool end = true) {
    const bool fixed = litLenLengths.empty();
    Put(final, 1);
    Put(fixed ? 1 : 2, 2);
    if (fixed) {
      distLengths.assign(32, 5);
    } else {
      // The code-length code: lengths 0 to 15 in 4 bits each, no repeats.
      Put(static_cast<std::uint32_t>(litLenLengths.size() - 257), 5);
      Put(static_cast<std::uint32_t>(distLengths.size() - 1), 5);
      Put(15, 4);  // all 19 code-length code lengths follow
      constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      for (const int sym : kOrder) Put(sym < 16 ? 4 : 0, 3);
      for (const std::uint8_t len : litLenLengths) Put(Reversed(len, 4), 4);
      for (const std::uint8_t len : distLengths) Put(Reversed(len, 4), 4);
    }
    if (fixed) litLenLengths = FixedLengths();
    const auto litLen = Canonical(litLenLengths);
    const auto dist = Canonical(distLengths);
    for (const Symbol& sym : symbols) {
      Put(Reversed(litLen[sym.litLen], litLenLengths[sym.litLen]), litLenLengths[sym.litLen]);
      if (sym.litLen < 256) {
        out_ += static_cast<char>(sym.litLen);
        continue;
      }
      const int l = sym.litLen - 257;
      const int lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
      const int length = kLengthBase[l] + static_cast<int>(rnd_() % (1u << lengthExtra));
      Put(static_cast<std::uint32_t>(length - kLengthBase[l]), lengthExtra);
      Put(Reversed(dist[sym.dist], distLengths[sym.dist]), distLengths[sym.dist]);
      const int distExtra = sym.dist < 4 ? 0 : sym.dist / 2 - 1;
      const int base = DistBase(sym.dist);
      const int most = std::min<int>((1 << distExtra) - 1, static_cast<int>(out_.size()) - base);
      const int distance = base + (most > 0 ? static_cast<int>(rnd_() % (most + 1)) : 0);
      Put(static_cast<std::uint32_t>(distance - base), distExtra);
      for (int i = 0; i < length; ++i) out_ += out_[out_.size() - distance];
    }
    if (end) Put(Reversed(litLen[256], litLenLengths[256]), litLenLengths[256]);
  }

  // A literal/length symbol's code alone (with no lengths, of the fixed code).
  void PutSymbol(std::vector<std::uint8_t> lengths, int sym) {
    if (lengths.empty()) lengths = FixedLengths();
    Put(Reversed(Canonical(lengths)[static_cast<std::size_t>(sym)], lengths[static_cast<std::size_t>(sym)]),
        lengths[static_cast<std::size_t>(sym)]);
  }
  // n bits of value (at most 64), least significant first.
  void Put(std::uint64_t value, int n) {
    for (int i = 0; i < n; ++i, ++bits_) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<unsigned char>((value >> i & 1) << (bits_ % 8));
    }
  }

  // Where the next block starts (after the last block, where the last one ended).
  std::uint64_t Bit() const { return bits_; }
  Bytes Stream() const { return bytes_; }
  const std::string& Data() const { return out_; }

  // The distance symbols whose least distance lies within the data so far.
  static int DistBase(int sym) { return sym < 4 ? sym + 1 : (1 << (sym / 2)) + 1 + (sym % 2) * (1 << (sym / 2 - 1)); }

 private:
  static constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};

  static std::uint32_t Reversed(std::uint32_t code, int n) {
    std::uint32_t r = 0;
    for (int i = 0; i < n; ++i, code >>= 1) r = r << 1 | (code & 1);
    return r;
  }
  static std::vector<std::uint32_t> Canonical(const std::vector<std::uint8_t>& lengths) {
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t code = 0;
    for (int len = 1; len <= 15; code <<= 1, ++len) {
      for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == len) codes[s] = code++;
      }
    }
    return codes;
  }
  static std::vector<std::uint8_t> FixedLengths() {
    std::vector<std::uint8_t> lengths(288, 8);
    std::fill_n(lengths.begin() + 144, 112, 9);
    std::fill_n(lengths.begin() + 256, 24, 7);
    return lengths;
  }

  Bytes bytes_;
  std::uint64_t bits_ = 0;
  std::string out_;
  std::mt19937 rnd_{7};
};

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

// Code lengths for the blocks of the next test. A complete code whose lengths run from 1
// to 15 bits, the longest past what the walker's tables hold: each symbol in order gets
// the next length, the last two 15 bits.
std::vector<std::uint8_t> Chain(std::size_t size, std::initializer_list<int> symbols) {
  std::vector<std::uint8_t> lengths(size, 0);
  int len = 1;
  for (const int sym : symbols) lengths[static_cast<std::size_t>(sym)] = static_cast<std::uint8_t>(std::min(len++, 15));
  return lengths;
}

// A stream of one to four blocks (by round) of every kind and code shape, picked by rnd,
// with random symbols of their codes; trace gets the shapes' names.
StreamWriter BlocksOfRandomShapes(unsigned round, std::mt19937& rnd, std::string& trace) {
  // Literals, lengths (with 0, 1, 3 and 5 extra bits, and 258) and the end of block, one
  // per length from 1 to 15 bits (two of 15); a distance code from 1 to 15 bits.
  const auto longLitLen = Chain(286, {'a', 257, 256, 'b', 258, 265, 'c', 'd', 273, 'e', 284, 'f', 285, 'g', 'h', 280});
  const auto longDist = Chain(30, {0, 1, 4, 10, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15});
  // Short codes only: 256 literals and the end of block in 8 and 9 bits, 3 lengths.
  std::vector<std::uint8_t> shortLitLen(260, 9);
  std::fill_n(shortLitLen.begin(), 252, 8);
  shortLitLen[256] = 9;
  std::vector<std::uint8_t> oneDist = {1};    // a single code of one bit: the other one is no code
  std::vector<std::uint8_t> noDist = {0};     // no distance code at all: literals only
  std::vector<std::uint8_t> evenDist(30, 5);  // 30 codes of 4 and 5 bits
  evenDist[0] = evenDist[1] = 4;
  struct Shape {
    const char* name;
    std::vector<std::uint8_t> litLen;  // empty for a fixed block
    std::vector<std::uint8_t> dist;
    bool stored = false;
  };
  const Shape shapes[] = {
      {"codes of up to 15 bits", longLitLen, longDist},
      {"long literal codes, one distance code", longLitLen, oneDist},
      {"short codes, no distance code", shortLitLen, noDist},
      {"short codes, incomplete distance code", shortLitLen, {0, 0, 0, 0, 0, 1}},
      {"short codes, 30 distance codes", shortLitLen, evenDist},
      {"fixed", {}, {}},
      {"stored", {}, {}, true},
  };
  StreamWriter writer;
  const int blocks = 1 + static_cast<int>(round % 4);
  trace = "round " + std::to_string(round) + ":";
  for (int b = 0; b < blocks; ++b) {
    const bool final = b == blocks - 1;
    const Shape& shape = shapes[rnd() % std::size(shapes)];
    trace += std::string(" ") + shape.name + ";";
    if (shape.stored) {
      writer.Stored(final, Text(rnd() % 100, round));
      continue;
    }
    const auto& litLen = shape.litLen.empty() ? std::vector<std::uint8_t>(288, 8) : shape.litLen;
    std::vector<int> literals, lengths, dists;
    for (int s = 0; s < (shape.litLen.empty() ? 286 : static_cast<int>(litLen.size())); ++s) {
      if (litLen[static_cast<std::size_t>(s)] == 0 || s == 256) continue;
      (s < 256 ? literals : lengths).push_back(s);
    }
    const auto& dist = shape.litLen.empty() ? std::vector<std::uint8_t>(30, 5) : shape.dist;
    std::vector<StreamWriter::Symbol> symbols;
    std::size_t out = writer.Data().size();
    for (int n = 0; n < 500; ++n) {
      for (int d = 0; d < static_cast<int>(dist.size()); ++d) {
        if (dist[static_cast<std::size_t>(d)] && StreamWriter::DistBase(d) <= static_cast<int>(out)) dists.push_back(d);
      }
      if (dists.empty() || rnd() % 3 == 0) {
        symbols.push_back({literals[rnd() % literals.size()]});
        ++out;
      } else {
        symbols.push_back({lengths[rnd() % lengths.size()], dists[rnd() % dists.size()]});
        out += 258;  // at most
        out -= 255;  // at least 3
      }
      dists.clear();
    }
    writer.Block(final, shape.litLen, shape.dist, symbols);
  }
  return writer;
}

// Blocks of every kind and code shape, with random symbols of their codes, in streams of
// one to four blocks: the walker finds the final block where it was written, zlib agrees,
// and every stream joins with another.
TEST(DeflateJoinTest, BlocksOfEveryCodeShape) {
  std::mt19937 rnd(11);
  const Bytes tail = Deflate(Text(2000, 3), 6);
  for (unsigned round = 0; round < 300; ++round) {
    std::string trace;
    const StreamWriter writer = BlocksOfRandomShapes(round, rnd, trace);
    SCOPED_TRACE(trace);
    const Bytes stream = writer.Stream();
    ASSERT_EQ(InflateRaw(stream), writer.Data()) << "the test's own stream is not valid deflate";
    const auto found = FindFinalBlock(stream);
    ASSERT_TRUE(found) << found.error().Text();
    EXPECT_EQ(found->headerBit, BlockStarts(stream).back());
    EXPECT_EQ(found->endBit, writer.Bit());
    Bytes joined = stream;
    joined.resize(stream.size() + kContinueSlack);
    const auto continued = ContinueStream(joined, stream.size());
    ASSERT_TRUE(continued) << continued.error().Text();
    joined.resize(*continued);
    joined.insert(joined.end(), tail.begin(), tail.end());
    EXPECT_EQ(InflateRaw(joined), writer.Data() + Text(2000, 3));
  }
}

// A code that a block's codes leave unused is no symbol: the walker refuses it as zlib
// does, in the distance code after a length (one code of one bit, one code of a longer
// code's set, none at all, the fixed code's 30 and 31) and in a fixed block's
// literal/length code (286 and 287).
TEST(DeflateJoinTest, RefusesUnusedCodes) {
  std::vector<std::uint8_t> litLen(260, 9);
  std::fill_n(litLen.begin(), 252, 8);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> litLen;  // empty for a fixed block
    std::vector<std::uint8_t> dist;
    int litLenSymbol;        // written after a literal
    std::uint32_t distBits;  // then these bits, first bit first
    int distBitCount;
    const char* error;
  };
  const Case cases[] = {
      {"the other code of a one-bit distance code", litLen, {1}, 257, 1, 1, "deflate: invalid distance code"},
      {"no distance code", litLen, {0}, 258, 0, 1, "deflate: invalid distance code"},
      {"one distance code among eight", litLen, {0, 0, 0, 0, 0, 0, 0, 1}, 257, 1, 1, "deflate: invalid distance code"},
      {"fixed distance code 30", {}, {}, 257, 0b01111, 5, "deflate: invalid distance code"},
      {"fixed distance code 31", {}, {}, 260, 0b11111, 5, "deflate: invalid distance code"},
      {"fixed length code 287", {}, {}, 287, 0, 0, "deflate: invalid literal/length code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamWriter writer;
    writer.Block(true, c.litLen, c.dist, {{'a'}, {'b'}}, /*end=*/false);
    writer.PutSymbol(c.litLen, c.litLenSymbol);
    writer.Put(c.distBits, c.distBitCount);
    writer.Put(0, 40);  // then zeros, which decode whatever follows
    const Bytes stream = writer.Stream();
    EXPECT_FALSE(InflateRaw(stream)) << "zlib reads it";
    const auto found = FindFinalBlock(stream);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().Text(), c.error);
  }
}

// The result of a walk, as text to compare: the final block's bits, or the error.
std::string Outcome(const common::Result<FinalBlock>& found) {
  if (!found) return found.error().Text();
  return std::to_string(found->headerBit) + "-" + std::to_string(found->endBit);
}

constexpr WalkOfTwo kWays[] = {WalkOfTwo::kBuffered, WalkOfTwo::kByPosition};

// Two streams walked at once give what each gives alone, both ways, for every pair of
// streams: of one block or many, fixed, stored and dynamic, codes longer than the
// tables' bits, the same stream twice (the two walks in step), and streams the walker
// refuses early, late or at their very end (one walk stops while the other goes on).
TEST(DeflateJoinTest, TwoStreamsAtOnceAsEachAlone) {
  std::vector<std::pair<std::string, Bytes>> streams;
  for (const auto& [name, input] : std::initializer_list<std::pair<const char*, std::string>>{
           {"empty", ""},
           {"one byte", "a"},
           {"text", Text(1000, 1)},
           {"long text", Text(400'000, 2)},
           {"noise", Noise(100'000, 3)},
           {"a run", std::string(100'000, 'z')},
           {"mixed", Text(50'000, 4) + Noise(30'000, 5) + Text(100'000, 6)}}) {
    for (const int level : {1, 6, 12})
      streams.emplace_back(name + std::string(", level ") + std::to_string(level), Deflate(input, level));
  }
  std::mt19937 rnd(13);
  for (unsigned round = 0; round < 8; ++round) {
    std::string trace;
    Bytes stream = BlocksOfRandomShapes(round, rnd, trace).Stream();
    streams.emplace_back(trace, std::move(stream));
  }
  const Bytes whole = Deflate(Text(400'000, 7), 6);
  streams.emplace_back("cut in the middle", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  streams.emplace_back("cut by one byte", Bytes(whole.begin(), whole.end() - 1));
  Bytes flipped = whole;
  flipped[flipped.size() / 3] ^= 0x5a;
  streams.emplace_back("a byte changed", flipped);
  streams.emplace_back("block type 3", Bytes{0x07});
  streams.emplace_back("length code 286", Bytes{0x1b, 0x03});
  streams.emplace_back("nothing", Bytes{});
  for (const auto& [firstName, first] : streams) {
    const std::string alone = Outcome(FindFinalBlock(first));
    for (const auto& [secondName, second] : streams) {
      const std::string secondAlone = Outcome(FindFinalBlock(second));
      for (const WalkOfTwo how : kWays) {
        SCOPED_TRACE(firstName + " with " + secondName +
                     (how == WalkOfTwo::kBuffered ? ", buffered" : ", by position"));
        const auto both = FindFinalBlocks(first, second, how);
        EXPECT_EQ(Outcome(both[0]), alone);
        EXPECT_EQ(Outcome(both[1]), secondAlone);
      }
    }
  }
}

// Two streams continued at once are the bytes each one continued alone gives, and
// joined with a third they inflate to all three inputs.
TEST(DeflateJoinTest, ContinuesTwoStreamsAtOnce) {
  const std::string inputs[] = {"", "a", Text(300'000, 8), Noise(70'000, 9), Text(5000, 10)};
  const std::string last = Text(3000, 11);
  const Bytes tail = Deflate(last, 6);
  for (const std::string& first : inputs) {
    for (const std::string& second : inputs) {
      for (const WalkOfTwo how : kWays) {
        SCOPED_TRACE(std::to_string(first.size()) + " and " + std::to_string(second.size()) + " bytes");
        std::array<Bytes, 2> streams = {Deflate(first, 6), Deflate(second, 6)};
        std::array<Bytes, 2> alone;
        for (int i = 0; i < 2; ++i) {
          alone[i] = streams[i];
          alone[i].resize(streams[i].size() + kContinueSlack);
          const auto n = ContinueStream(alone[i], streams[i].size());
          ASSERT_TRUE(n) << n.error().Text();
          alone[i].resize(*n);
        }
        const std::array<std::size_t, 2> sizes = {streams[0].size(), streams[1].size()};
        for (Bytes& s : streams) s.resize(s.size() + kContinueSlack);
        const auto n = ContinueStreams(streams[0], sizes[0], streams[1], sizes[1], how);
        ASSERT_TRUE(n) << n.error().Text();
        streams[0].resize((*n)[0]);
        streams[1].resize((*n)[1]);
        EXPECT_EQ(streams[0], alone[0]);
        EXPECT_EQ(streams[1], alone[1]);
        Bytes joined = streams[0];
        joined.insert(joined.end(), streams[1].begin(), streams[1].end());
        joined.insert(joined.end(), tail.begin(), tail.end());
        EXPECT_EQ(InflateRaw(joined), first + second + last);
      }
    }
  }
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
  // Two at once: the first that cannot be joined says why, the other stream either way.
  Bytes good = Deflate(Text(100, 12), 6);
  const std::size_t goodSize = good.size();
  good.resize(goodSize + kContinueSlack);
  struct Case {
    const char* name;
    Bytes first;
    std::size_t firstSize;
    Bytes second;
    std::size_t secondSize;
    const char* error;
  };
  const Case cases[] = {
      {"bytes after the first", trailing, 3, good, goodSize, "deflate: bytes after the final block"},
      {"bytes after the second", good, goodSize, trailing, 3, "deflate: bytes after the final block"},
      {"no room after the second", good, goodSize, tight, 2, "deflate: no room to continue the stream"},
      {"no room after the first", tight, 2, good, goodSize, "deflate: no room to continue the stream"},
      {"the second no stream", good, goodSize, broken, 1, "deflate: invalid block type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes first = c.first;
    Bytes second = c.second;
    const auto both = ContinueStreams(first, c.firstSize, second, c.secondSize);
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace compress::gzip
