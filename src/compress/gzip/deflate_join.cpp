#include "compress/gzip/deflate_join.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace compress::gzip {

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

constexpr int kMaxCodeBits = 15;
constexpr int kLitLenSymbols = 288;
constexpr int kDistSymbols = 32;
constexpr int kEndOfBlock = 256;
constexpr int kFirstLength = 257;
constexpr int kLengthSymbols = 29;  // 257 to 285
constexpr int kDistances = 30;      // 0 to 29

constexpr std::array<std::uint8_t, kLengthSymbols> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, kDistances> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

common::Error Invalid(std::string why) { return common::Error("deflate: " + why); }

// The low n bits of code in the opposite order.
std::uint32_t Reversed(std::uint32_t code, int n) {
  std::uint32_t r = 0;
  for (int i = 0; i < n; ++i, code >>= 1) r = r << 1 | (code & 1);
  return r;
}

// Reads bits least significant first from a 64-bit buffer that is refilled a word at a
// time; past the end it reads zeros, and Overrun tells that it did.
class BitReader {
 public:
  explicit BitReader(std::span<const unsigned char> data) : data_(data) {}

  // Leaves at least 56 bits in the buffer.
  void Refill() {
    if (!RefillWord()) RefillBytes();
  }
  // Refill by one load of a word, where eight bytes are left to load; false otherwise.
  bool RefillWord() {
    if (next_ + 8 > data_.size()) return false;
    std::uint64_t word;
    std::memcpy(&word, data_.data() + next_, sizeof word);
    buffer_ |= word << count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
    return true;
  }
  // Refill byte by byte near the end, with zeros past it.
  void RefillBytes() {
    while (count_ <= 56) {
      buffer_ |= static_cast<std::uint64_t>(next_ < data_.size() ? data_[next_] : 0) << count_;
      ++next_;
      count_ += 8;
    }
  }
  // The next n bits (n <= 32, after a Refill that left them), not consumed.
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1)); }
  void Skip(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
  }
  std::uint32_t Take(int n) {
    const std::uint32_t v = Peek(n);
    Skip(static_cast<unsigned>(n));
    return v;
  }
  // Bits consumed so far.
  std::uint64_t Position() const { return static_cast<std::uint64_t>(next_) * 8 - count_; }
  bool Overrun() const { return Position() > static_cast<std::uint64_t>(data_.size()) * 8; }
  // The data, and a move to a bit of it, as if the bits before it had been consumed.
  std::span<const unsigned char> Data() const { return data_; }
  void Seek(std::uint64_t bit) {
    buffer_ = 0;
    count_ = 0;
    next_ = static_cast<std::size_t>(bit / 8);
    Refill();
    Skip(static_cast<unsigned>(bit % 8));
  }
  // Drops the bits up to the next byte boundary; then skips n whole bytes.
  void AlignAndSkipBytes(std::uint64_t n) {
    const std::uint64_t at = (Position() + 7) / 8 + n;
    buffer_ = 0;
    count_ = 0;
    next_ = at > data_.size() ? data_.size() + 1 : static_cast<std::size_t>(at);
  }

 private:
  std::span<const unsigned char> data_;
  std::size_t next_ = 0;  // the next byte to load
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;  // bits in buffer_
};

// A canonical Huffman code from its code lengths: it fills look-up tables for its codes
// of up to a table's bits, and decodes the longer ones bit by bit.
class HuffmanCode {
 public:
  // Fails on an over-subscribed code, and on an incomplete one unless it is a single
  // code of one bit and the code need not be complete. A code without symbols decodes
  // nothing.
  common::Status Build(const std::uint8_t* lengths, int symbols, bool complete) {
    counts_.fill(0);
    for (int s = 0; s < symbols; ++s) ++counts_[lengths[s]];
    counts_[0] = 0;
    int left = 1;
    longest_ = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = (left << 1) - counts_[len];
      if (left < 0) return Invalid("over-subscribed code");
      if (counts_[len]) longest_ = len;
    }
    if (longest_ > 0 && left > 0 && (complete || longest_ > 1)) return Invalid("incomplete code");
    std::array<int, kMaxCodeBits + 2> offsets{};
    for (int len = 1; len <= kMaxCodeBits; ++len) offsets[len + 1] = offsets[len] + counts_[len];
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s]) sorted_[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    return common::Ok();
  }

  // Fills the table of 2^bits entries, indexed by the next bits as they arrive: each
  // code of up to bits bits by entry(symbol, length) in every slot that starts with it;
  // the slots no such code starts by longer (where longer codes exist, they start with
  // them) or else by unused.
  template <typename Entry, typename Make>
  void Fill(Entry* table, int bits, Make entry, Entry longer, Entry unused) const {
    std::fill_n(table, std::size_t{1} << bits, longest_ > bits ? longer : unused);
    // Canonical codes in order of length then symbol; a code arrives first bit first,
    // so a slot's index holds it reversed.
    std::uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= bits && len <= longest_; ++len) {
      for (int i = 0; i < counts_[len]; ++i, ++index, ++code) {
        const Entry e = entry(sorted_[index], len);
        for (std::uint32_t r = Reversed(code, len); r < (1u << bits); r += 1u << len) table[r] = e;
      }
      code <<= 1;
    }
  }

  // The next symbol read bit by bit, or -1 for bits that are no code.
  [[gnu::always_inline]] int DecodeLong(BitReader& bits) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>(bits.Take(1));
      const int count = counts_[len];
      if (code - count < first) return sorted_[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<int, kMaxCodeBits + 1> counts_{};
  std::array<std::uint16_t, kLitLenSymbols> sorted_{};
  int longest_ = 0;
};

// A table entry of the block walker: the bits it consumes (bits 0 to 7) and its kind.
// Entries skip with their codes the extra bits that follow them, whose values the walker
// has no use for: a length entry the length's, a distance entry the distance's. Where
// the table's bits hold more than one code, a done entry skips them all: two literals,
// or a length and its distance. The kinds the walker meets seldom are the entries from
// kRare up.
using Entry = std::uint32_t;
constexpr Entry kDone = 0;         // one literal or two, a whole match, or a distance
constexpr Entry kLength = 1 << 8;  // a length whose distance code follows
constexpr Entry kRare = 1 << 9;
constexpr Entry kEnd = kRare;
constexpr Entry kLonger = 2 * kRare;  // a code longer than the table's bits starts here
constexpr Entry kUnused = 3 * kRare;
constexpr Entry kBitsMask = 0xff;

constexpr int kLitLenBits = 12;
constexpr int kDistBits = 9;
constexpr int kCodeLenBits = 7;

// The codes of one block, as the walker reads them.
struct BlockCodes {
  HuffmanCode litLen;
  HuffmanCode dist;
  std::array<Entry, 1u << kLitLenBits> litLenTable;
  std::array<Entry, 1u << kDistBits> distTable;

  void FillTables() {
    // The distance codes, with the length of each slot's code (0 for a slot that holds
    // no whole distance code).
    std::array<std::uint8_t, 1u << kDistBits> distCodeBits;
    distCodeBits.fill(0);
    dist.Fill(
        distTable.data(), kDistBits,
        [&](int sym, int len) -> Entry {
          if (sym >= kDistances) return kUnused;
          return kDone | static_cast<Entry>(len + kDistExtra[sym]);
        },
        kLonger, kUnused);
    dist.Fill(
        distCodeBits.data(), kDistBits,
        [](int sym, int len) { return static_cast<std::uint8_t>(sym < kDistances ? len : 0); }, std::uint8_t{0},
        std::uint8_t{0});
    // One code per slot, then, from the top down (so that the slot a second code is read
    // from still holds one code), the slots whose bits hold a second code after the
    // first: a literal after a literal, or a length's distance.
    litLen.Fill(
        litLenTable.data(), kLitLenBits,
        [](int sym, int len) -> Entry {
          const auto bits = static_cast<Entry>(len);
          if (sym < kEndOfBlock) return kDone | bits;
          if (sym == kEndOfBlock) return kEnd | bits;
          if (sym - kFirstLength >= kLengthSymbols) return kUnused;
          return kLength | (bits + kLengthExtra[sym - kFirstLength]);
        },
        kLonger, kUnused);
    for (std::uint32_t i = litLenTable.size(); i-- > 0;) {
      const Entry first = litLenTable[i];
      const Entry used = first & kBitsMask;
      if (first >= kRare || used >= kLitLenBits) continue;
      // The slot's bits past the first code, as the index of the second.
      const std::uint32_t rest = i >> used;
      if (first == (kDone | used)) {
        const Entry second = litLenTable[rest];
        if (second <= kBitsMask && used + second <= kLitLenBits) litLenTable[i] = kDone | (used + second);
      } else {
        const std::uint32_t slot = rest & ((1u << kDistBits) - 1);
        if (distCodeBits[slot] != 0 && used + distCodeBits[slot] <= kLitLenBits)
          litLenTable[i] = kDone | (used + distTable[slot]);
      }
    }
  }
};

// The fixed codes of a block of type 1.
const BlockCodes& FixedCodes() {
  static const BlockCodes fixed = [] {
    BlockCodes codes;
    std::array<std::uint8_t, kLitLenSymbols> lengths{};
    std::fill_n(lengths.begin(), 144, 8);
    std::fill_n(lengths.begin() + 144, 112, 9);
    std::fill_n(lengths.begin() + 256, 24, 7);
    std::fill_n(lengths.begin() + 280, 8, 8);
    (void)codes.litLen.Build(lengths.data(), kLitLenSymbols, true);  // a complete code
    std::array<std::uint8_t, kDistSymbols> distLengths{};
    distLengths.fill(5);
    (void)codes.dist.Build(distLengths.data(), kDistSymbols, true);  // a complete code
    codes.FillTables();
    return codes;
  }();
  return fixed;
}

// Reads a dynamic block's header into its codes.
common::Status ReadDynamicCodes(BitReader& bits, BlockCodes& codes) {
  bits.Refill();
  const int nLitLen = static_cast<int>(bits.Take(5)) + 257;
  const int nDist = static_cast<int>(bits.Take(5)) + 1;
  const int nCodeLen = static_cast<int>(bits.Take(4)) + 4;
  if (nLitLen > 286 || nDist > 30) return Invalid("too many length or distance symbols");
  std::array<std::uint8_t, 19> codeLenLengths{};
  for (int i = 0; i < nCodeLen; ++i) {
    bits.Refill();
    codeLenLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits.Take(3));
  }
  HuffmanCode codeLen;
  if (auto err = codeLen.Build(codeLenLengths.data(), 19, true); !err.ok()) return err;
  // A complete code of at most 7 bits: every slot holds symbol << 8 | length.
  std::array<std::uint16_t, 1u << kCodeLenBits> codeLenTable;
  codeLen.Fill(
      codeLenTable.data(), kCodeLenBits, [](int sym, int len) { return static_cast<std::uint16_t>(sym << 8 | len); },
      std::uint16_t{0}, std::uint16_t{0});
  std::array<std::uint8_t, 286 + 30> lengths{};
  int n = 0;
  while (n < nLitLen + nDist) {
    bits.Refill();
    const std::uint16_t entry = codeLenTable[bits.Peek(kCodeLenBits)];
    if (entry == 0) return Invalid("invalid code lengths set");
    bits.Skip(entry & 0xff);
    const int sym = entry >> 8;
    if (sym < 16) {
      lengths[n++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    int repeat = 0;
    if (sym == 16) {
      if (n == 0) return Invalid("invalid bit length repeat");
      value = lengths[n - 1];
      repeat = 3 + static_cast<int>(bits.Take(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(bits.Take(3));
    } else {
      repeat = 11 + static_cast<int>(bits.Take(7));
    }
    if (n + repeat > nLitLen + nDist) return Invalid("invalid bit length repeat");
    std::fill_n(lengths.begin() + n, repeat, value);
    n += repeat;
  }
  if (bits.Overrun()) return Invalid("stream ends inside a block header");
  if (lengths[kEndOfBlock] == 0) return Invalid("missing end-of-block code");
  if (auto err = codes.litLen.Build(lengths.data(), nLitLen, false); !err.ok()) return err;
  if (auto err = codes.dist.Build(lengths.data() + nLitLen, nDist, false); !err.ok()) return err;
  codes.FillTables();
  return common::Ok();
}

// Skips a distance code longer than the table's bits (e, its slot's entry, says so) and
// its extra bits; false for bits that are no distance code.
[[gnu::always_inline]] inline bool SkipLongDistance(BitReader& bits, const BlockCodes& codes, Entry e) {
  const int d = e == kLonger ? codes.dist.DecodeLong(bits) : -1;
  if (d < 0 || d >= kDistances) return false;
  bits.Skip(kDistExtra[d]);
  return true;
}
// Skips a distance code and its extra bits, after a length; false for bits that are no
// distance code.
[[gnu::always_inline]] inline bool SkipDistance(BitReader& bits, const BlockCodes& codes) {
  const Entry e = codes.distTable[bits.Peek(kDistBits)];
  if (e <= kBitsMask) [[likely]] {
    bits.Skip(e);
    return true;
  }
  return SkipLongDistance(bits, codes, e);
}

// Refills the bits, with zeros near the end of the data; false once the symbols read so
// far ran past that end.
[[gnu::always_inline]] inline bool Refilled(BitReader& bits) {
  if (!bits.RefillWord()) [[unlikely]] {
    if (bits.Overrun()) return false;
    bits.RefillBytes();
  }
  return true;
}

// What an entry that is no literal or whole match led to.
enum class Step { kGoOn, kEnd, kBadLitLen, kBadDist, kRanOut };

// Skips what a literal/length entry of a rare kind starts, from a refilled buffer: a
// length with its distance (at most 15 + 5 + 15 + 13 bits), the end of the block, or a
// code longer than the table's bits.
[[gnu::always_inline]] inline Step SkipRare(BitReader& bits, const BlockCodes& codes, Entry e) {
  if (e < kRare) {
    bits.Skip(e & kBitsMask);
    return SkipDistance(bits, codes) ? Step::kGoOn : Step::kBadDist;
  }
  if (e < kLonger) {
    bits.Skip(e & kBitsMask);
    return Step::kEnd;
  }
  const int sym = e == kLonger ? codes.litLen.DecodeLong(bits) : -1;
  if (sym < 0 || sym - kFirstLength >= kLengthSymbols) return Step::kBadLitLen;
  if (sym == kEndOfBlock) return Step::kEnd;
  if (sym > kEndOfBlock) {
    bits.Skip(kLengthExtra[sym - kFirstLength]);
    if (!SkipDistance(bits, codes)) return Step::kBadDist;
  }
  return Step::kGoOn;
}

common::Error RanOut() { return Invalid("stream ends inside a block"); }

// Skips a literal, a whole match or a length and its distance (an entry below kRare)
// from a refilled buffer, leaving at least the 12 bits of the next look-up: a length's
// entry takes at most 17 bits and its distance's 22; after a longer distance code the
// bits are refilled.
[[gnu::always_inline]] inline Step SkipCommon(BitReader& bits, const BlockCodes& codes, Entry e) {
  bits.Skip(e & kBitsMask);
  if (e <= kBitsMask) return Step::kGoOn;
  const Entry d = codes.distTable[bits.Peek(kDistBits)];
  if (d <= kBitsMask) [[likely]] {
    bits.Skip(d);
    return Step::kGoOn;
  }
  if (!SkipLongDistance(bits, codes, d)) return Step::kBadDist;
  return Refilled(bits) ? Step::kGoOn : Step::kRanOut;
}

// The result of a step that ended the walk of a block's symbols.
common::Status Ended(Step step, const BitReader& bits) {
  switch (step) {
    case Step::kBadLitLen:
      return Invalid("invalid literal/length code");
    case Step::kBadDist:
      return Invalid("invalid distance code");
    case Step::kRanOut:
      return RanOut();
    default:
      break;
  }
  if (bits.Overrun()) return RanOut();
  return common::Ok();
}

// Skips a block's symbols up to and including its end-of-block code. One refill serves
// a whole look-up: at most two literals, or a length and its distance with their extra
// bits. Near the end of the data the refill reads zeros past it, so there each refill
// first checks that the data has not run out.
common::Status SkipSymbols(BitReader& reader, const BlockCodes& codes) {
  // A copy of the reader that stays in registers (the tables' loads cannot alias it),
  // given back at the end of the block.
  BitReader bits = reader;
  if (!Refilled(bits)) return RanOut();
  Entry e = codes.litLenTable[bits.Peek(kLitLenBits)];
  for (;;) {
    // Literals and whole matches. Such an entry takes at most 25 bits (12 of codes, 13
    // of a distance's extra bits) of the 56 a refill leaves, so the next look-up is made
    // from the bits at hand before the refill that follows: it need not wait for the
    // refill's load, which leaves the entry's bits as they were.
    while (e <= kBitsMask) [[likely]] {
      bits.Skip(e);
      e = codes.litLenTable[bits.Peek(kLitLenBits)];
      if (!Refilled(bits)) [[unlikely]]
        return RanOut();
    }
    const Step step = SkipRare(bits, codes, e);
    if (step != Step::kGoOn) {
      reader = bits;
      return Ended(step, bits);
    }
    if (!Refilled(bits)) return RanOut();
    e = codes.litLenTable[bits.Peek(kLitLenBits)];
  }
}

// Where the walk of two blocks at once stopped: the lane whose block ended (or failed),
// and how.
struct Stop {
  int lane;
  common::Status status;
};

// Skips the symbols of two blocks, each of its own stream and codes, in one loop, up to
// the end of the first of the two to end. Each walk waits on a load per symbol; two
// independent walks in one loop make those waits overlap. The other lane is left where
// it stood, in the middle of its block.
Stop SkipSymbolsOfTwo(BitReader& readerA, const BlockCodes& codesA, BitReader& readerB, const BlockCodes& codesB) {
  BitReader a = readerA;
  BitReader b = readerB;
  const auto stop = [&](int lane, common::Status status) {
    readerA = a;
    readerB = b;
    return Stop{lane, std::move(status)};
  };
  if (!Refilled(a)) return stop(0, RanOut());
  if (!Refilled(b)) return stop(1, RanOut());
  Entry ea = codesA.litLenTable[a.Peek(kLitLenBits)];
  Entry eb = codesB.litLenTable[b.Peek(kLitLenBits)];
  for (;;) {
    // Both entries literals, whole matches or lengths whose distance code follows.
    while ((ea | eb) < kRare) [[likely]] {
      if (const Step step = SkipCommon(a, codesA, ea); step != Step::kGoOn) [[unlikely]]
        return stop(0, Ended(step, a));
      if (const Step step = SkipCommon(b, codesB, eb); step != Step::kGoOn) [[unlikely]]
        return stop(1, Ended(step, b));
      ea = codesA.litLenTable[a.Peek(kLitLenBits)];
      eb = codesB.litLenTable[b.Peek(kLitLenBits)];
      if (!Refilled(a)) [[unlikely]]
        return stop(0, RanOut());
      if (!Refilled(b)) [[unlikely]]
        return stop(1, RanOut());
    }
    // A lane whose entry is a literal or whole match keeps it for the next round.
    if (ea > kBitsMask) {
      const Step step = SkipRare(a, codesA, ea);
      if (step != Step::kGoOn) return stop(0, Ended(step, a));
      if (!Refilled(a)) return stop(0, RanOut());
      ea = codesA.litLenTable[a.Peek(kLitLenBits)];
    }
    if (eb > kBitsMask) {
      const Step step = SkipRare(b, codesB, eb);
      if (step != Step::kGoOn) return stop(1, Ended(step, b));
      if (!Refilled(b)) return stop(1, RanOut());
      eb = codesB.litLenTable[b.Peek(kLitLenBits)];
    }
  }
}

// The 25 bits from bit at (at least), by one load of four bytes.
[[gnu::always_inline]] inline std::uint32_t BitsAt(const unsigned char* data, std::uint32_t at) {
  std::uint32_t word;
  std::memcpy(&word, data + (at >> 3), sizeof word);
  return word >> (at & 7);
}

// The bit below which a whole step of SkipSymbolsOfTwoByPosition loads within the data
// (a length of up to 17 bits, then the four bytes of its distance's load), or 0 for data
// too short or too long for its 32-bit positions.
std::uint32_t PositionLimit(std::span<const unsigned char> data) {
  return data.size() >= 8 && data.size() < (1u << 28) ? static_cast<std::uint32_t>(data.size() - 8) * 8 : 0;
}
bool Positioned(const BitReader& bits) { return PositionLimit(bits.Data()) > 0; }

// One look-up and what it starts, from a refilled buffer.
Step StepByReader(BitReader& bits, const BlockCodes& codes) {
  const Entry e = codes.litLenTable[bits.Peek(kLitLenBits)];
  Step step = Step::kGoOn;
  if (e <= kBitsMask) {
    bits.Skip(e);
  } else {
    step = SkipRare(bits, codes, e);
  }
  return step == Step::kGoOn && bits.Overrun() ? Step::kRanOut : step;
}

// SkipSymbolsOfTwo for machines whose registers hold 32 bits: each lane is only its bit
// position, and each look-up loads its bits afresh, so that both walks stay in the few
// registers there. Where an entry is rare or a distance code long, or a lane is near its
// end, each lane takes one step with its bit reader from the bits where it stands.
Stop SkipSymbolsOfTwoByPosition(BitReader& a, const BlockCodes& codesA, BitReader& b, const BlockCodes& codesB) {
  const unsigned char* const dataA = a.Data().data();
  const unsigned char* const dataB = b.Data().data();
  const std::uint32_t limitA = PositionLimit(a.Data());
  const std::uint32_t limitB = PositionLimit(b.Data());
  for (;;) {
    auto pa = static_cast<std::uint32_t>(a.Position());
    auto pb = static_cast<std::uint32_t>(b.Position());
    while (pa < limitA && pb < limitB) [[likely]] {
      const Entry ea = codesA.litLenTable[BitsAt(dataA, pa) & ((1u << kLitLenBits) - 1)];
      const Entry eb = codesB.litLenTable[BitsAt(dataB, pb) & ((1u << kLitLenBits) - 1)];
      if ((ea | eb) >= kRare) break;
      std::uint32_t na = pa + (ea & kBitsMask);
      std::uint32_t nb = pb + (eb & kBitsMask);
      if (ea > kBitsMask) {
        const Entry d = codesA.distTable[BitsAt(dataA, na) & ((1u << kDistBits) - 1)];
        if (d > kBitsMask) break;
        na += d;
      }
      if (eb > kBitsMask) {
        const Entry d = codesB.distTable[BitsAt(dataB, nb) & ((1u << kDistBits) - 1)];
        if (d > kBitsMask) break;
        nb += d;
      }
      pa = na;
      pb = nb;
    }
    a.Seek(pa);
    b.Seek(pb);
    // One step of each lane from the bits where the loop stopped.
    if (const Step step = StepByReader(a, codesA); step != Step::kGoOn) return Stop{0, Ended(step, a)};
    if (const Step step = StepByReader(b, codesB); step != Step::kGoOn) return Stop{1, Ended(step, b)};
  }
}

// The walk of one stream, block by block.
class Walk {
 public:
  explicit Walk(std::span<const unsigned char> stream) : bits_(stream) {}

  // Goes on to the next block whose symbols are to be skipped (reading its header,
  // skipping stored blocks whole), or finds that the final block ended.
  common::Status Next() {
    if (codes_ != nullptr) {
      // The symbols of the block before were skipped.
      codes_ = nullptr;
      if (final_) return Done();
    }
    for (;;) {
      bits_.Refill();
      header_ = bits_.Position();
      final_ = bits_.Take(1) != 0;
      const std::uint32_t type = bits_.Take(2);
      if (bits_.Overrun()) return Invalid("stream ends before its final block");
      if (type == 0) {
        bits_.AlignAndSkipBytes(0);
        bits_.Refill();
        const std::uint32_t len = bits_.Take(16);
        const std::uint32_t nlen = bits_.Take(16);
        if (bits_.Overrun()) return Invalid("stream ends inside a stored block");
        if ((len ^ 0xffff) != nlen) return Invalid("invalid stored block lengths");
        bits_.AlignAndSkipBytes(len);
        if (bits_.Overrun()) return Invalid("stream ends inside a stored block");
        if (final_) return Done();
      } else if (type == 1) {
        codes_ = &FixedCodes();
        return common::Ok();
      } else if (type == 2) {
        if (auto err = ReadDynamicCodes(bits_, dynamic_); !err.ok()) return err;
        codes_ = &dynamic_;
        return common::Ok();
      } else {
        return Invalid("invalid block type");
      }
    }
  }

  // The block whose symbols are next, or none once the final block ended.
  const BlockCodes* Codes() const { return codes_; }
  BitReader& Bits() { return bits_; }
  const FinalBlock& Found() const { return found_; }

  // Skips the rest of the stream on its own; then Found holds the final block.
  common::Status Finish() {
    while (codes_ != nullptr) {
      if (auto err = SkipSymbols(bits_, *codes_); !err.ok()) return err;
      if (auto err = Next(); !err.ok()) return err;
    }
    return common::Ok();
  }

 private:
  common::Status Done() {
    found_ = FinalBlock{.headerBit = header_, .endBit = bits_.Position()};
    return common::Ok();
  }

  BitReader bits_;
  BlockCodes dynamic_;
  const BlockCodes* codes_ = nullptr;
  std::uint64_t header_ = 0;
  bool final_ = false;
  FinalBlock found_;
};

common::Result<FinalBlock> Found(const Walk& walk, const common::Status& status) {
  if (!status.ok()) return common::Fail(status.error());
  return walk.Found();
}

// Clears the final block's BFINAL bit and adds the empty stored block after it.
common::Result<std::size_t> Continue(std::span<unsigned char> buffer, std::size_t size, const FinalBlock& found) {
  const std::uint64_t end = found.endBit;
  if ((end + 7) / 8 != size) return common::Fail(Invalid("bytes after the final block"));
  buffer[found.headerBit / 8] &= static_cast<unsigned char>(~(1u << (found.headerBit % 8)));
  // An empty stored block: three zero bits (not final, type 0) from the end on, zeros
  // up to the byte boundary, then LEN 0 and NLEN 0xffff.
  if (end % 8) buffer[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
  std::size_t at = static_cast<std::size_t>((end + 3 + 7) / 8);
  if (at > size) buffer[size] = 0;
  const unsigned char lengths[] = {0x00, 0x00, 0xff, 0xff};
  std::memcpy(buffer.data() + at, lengths, sizeof lengths);
  return at + sizeof lengths;
}

common::Error NoRoom() { return Invalid("no room to continue the stream"); }

}  // namespace

common::Result<FinalBlock> FindFinalBlock(std::span<const unsigned char> stream) {
  Walk walk(stream);
  common::Status status = walk.Next();
  if (status.ok()) status = walk.Finish();
  return Found(walk, status);
}

std::array<common::Result<FinalBlock>, 2> FindFinalBlocks(std::span<const unsigned char> first,
                                                          std::span<const unsigned char> second, WalkOfTwo how) {
  std::array<Walk, 2> walks{Walk(first), Walk(second)};
  std::array<common::Status, 2> status{walks[0].Next(), walks[1].Next()};
  const auto walking = [&](int lane) { return status[lane].ok() && walks[lane].Codes() != nullptr; };
  while (walking(0) && walking(1)) {
    BitReader& a = walks[0].Bits();
    BitReader& b = walks[1].Bits();
    Stop stop = how == WalkOfTwo::kByPosition && Positioned(a) && Positioned(b)
                    ? SkipSymbolsOfTwoByPosition(a, *walks[0].Codes(), b, *walks[1].Codes())
                    : SkipSymbolsOfTwo(a, *walks[0].Codes(), b, *walks[1].Codes());
    status[stop.lane] = stop.status.ok() ? walks[stop.lane].Next() : std::move(stop.status);
  }
  // The one still walking goes on alone.
  for (int lane = 0; lane < 2; ++lane) {
    if (status[lane].ok()) status[lane] = walks[lane].Finish();
  }
  return {Found(walks[0], status[0]), Found(walks[1], status[1])};
}

common::Result<std::size_t> ContinueStream(std::span<unsigned char> buffer, std::size_t size) {
  if (buffer.size() < size + kContinueSlack) return common::Fail(NoRoom());
  const auto found = FindFinalBlock(buffer.first(size));
  if (!found) return common::Fail(found.error());
  return Continue(buffer, size, *found);
}

common::Result<std::array<std::size_t, 2>> ContinueStreams(std::span<unsigned char> first, std::size_t firstSize,
                                                           std::span<unsigned char> second, std::size_t secondSize,
                                                           WalkOfTwo how) {
  if (first.size() < firstSize + kContinueSlack || second.size() < secondSize + kContinueSlack)
    return common::Fail(NoRoom());
  const auto found = FindFinalBlocks(first.first(firstSize), second.first(secondSize), how);
  std::array<std::size_t, 2> sizes{};
  const std::array<std::span<unsigned char>, 2> buffers{first, second};
  const std::array<std::size_t, 2> given{firstSize, secondSize};
  for (int i = 0; i < 2; ++i) {
    if (!found[i]) return common::Fail(found[i].error());
    const auto size = Continue(buffers[i], given[i], *found[i]);
    if (!size) return common::Fail(size.error());
    sizes[i] = *size;
  }
  return sizes;
}

}  // namespace compress::gzip
