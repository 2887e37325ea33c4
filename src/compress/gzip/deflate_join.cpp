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

// Skips a distance code and its extra bits, after a length; false for bits that are no
// distance code.
[[gnu::always_inline]] inline bool SkipDistance(BitReader& bits, const BlockCodes& codes) {
  const Entry e = codes.distTable[bits.Peek(kDistBits)];
  if (e <= kBitsMask) [[likely]] {
    bits.Skip(e);
    return true;
  }
  const int d = e == kLonger ? codes.dist.DecodeLong(bits) : -1;
  if (d < 0 || d >= kDistances) return false;
  bits.Skip(kDistExtra[d]);
  return true;
}

// Skips a block's symbols up to and including its end-of-block code. One refill serves
// a whole look-up: at most two literals, or a length and its distance with their extra
// bits (15 + 5 + 15 + 13 bits). Literals and lengths take the same path: after a literal
// the distance's look-up is masked to no bits, so that the walker does not branch on
// which of the two the data holds. Near the end of the data the refill reads zeros
// past it, so there each look-up first checks that the data has not run out.
common::Status SkipSymbols(BitReader& reader, const BlockCodes& codes) {
  // A copy of the reader that stays in registers (the tables' loads cannot alias it),
  // given back at the end of the block.
  BitReader bits = reader;
  for (;;) {
    if (!bits.RefillWord()) [[unlikely]] {
      if (bits.Overrun()) return Invalid("stream ends inside a block");
      bits.RefillBytes();
    }
    Entry e = codes.litLenTable[bits.Peek(kLitLenBits)];
    // Literals and whole matches. Such an entry takes at most 25 bits (12 of codes, 13
    // of a distance's extra bits) of the 56 a refill leaves, so the next look-up is made
    // from the bits at hand before the refill that follows: it need not wait for the
    // refill's load, which leaves the entry's bits as they were.
    while (e <= kBitsMask) [[likely]] {
      bits.Skip(e);
      e = codes.litLenTable[bits.Peek(kLitLenBits)];
      if (!bits.RefillWord()) [[unlikely]] {
        if (bits.Overrun()) return Invalid("stream ends inside a block");
        bits.RefillBytes();
      }
    }
    if (e < kRare) {
      bits.Skip(e & kBitsMask);
      const Entry d = codes.distTable[bits.Peek(kDistBits)];
      if (d < kRare) [[likely]] {
        bits.Skip(d);
        continue;
      }
      if (d == kUnused) return Invalid("invalid distance code");
      const int sym = codes.dist.DecodeLong(bits);
      if (sym < 0 || sym >= kDistances) return Invalid("invalid distance code");
      bits.Skip(kDistExtra[sym]);
      continue;
    }
    if (e < kLonger) {
      bits.Skip(e & kBitsMask);
      break;
    }
    // A code longer than the table's bits (or none).
    const int sym = e == kLonger ? codes.litLen.DecodeLong(bits) : -1;
    if (sym < 0 || sym - kFirstLength >= kLengthSymbols) return Invalid("invalid literal/length code");
    if (sym == kEndOfBlock) break;
    if (sym > kEndOfBlock) {
      bits.Skip(kLengthExtra[sym - kFirstLength]);
      if (!SkipDistance(bits, codes)) return Invalid("invalid distance code");
    }
  }
  if (bits.Overrun()) return Invalid("stream ends inside a block");
  reader = bits;
  return common::Ok();
}

}  // namespace

common::Result<FinalBlock> FindFinalBlock(std::span<const unsigned char> stream) {
  BitReader bits(stream);
  BlockCodes dynamic;
  for (;;) {
    bits.Refill();
    const std::uint64_t header = bits.Position();
    const bool final = bits.Take(1) != 0;
    const std::uint32_t type = bits.Take(2);
    if (bits.Overrun()) return common::Fail(Invalid("stream ends before its final block"));
    if (type == 0) {
      bits.AlignAndSkipBytes(0);
      bits.Refill();
      const std::uint32_t len = bits.Take(16);
      const std::uint32_t nlen = bits.Take(16);
      if (bits.Overrun()) return common::Fail(Invalid("stream ends inside a stored block"));
      if ((len ^ 0xffff) != nlen) return common::Fail(Invalid("invalid stored block lengths"));
      bits.AlignAndSkipBytes(len);
      if (bits.Overrun()) return common::Fail(Invalid("stream ends inside a stored block"));
    } else if (type == 1) {
      if (auto err = SkipSymbols(bits, FixedCodes()); !err.ok()) return common::Fail(err.error());
    } else if (type == 2) {
      if (auto err = ReadDynamicCodes(bits, dynamic); !err.ok()) return common::Fail(err.error());
      if (auto err = SkipSymbols(bits, dynamic); !err.ok()) return common::Fail(err.error());
    } else {
      return common::Fail(Invalid("invalid block type"));
    }
    if (final) return FinalBlock{.headerBit = header, .endBit = bits.Position()};
  }
}
common::Result<std::size_t> ContinueStream(std::span<unsigned char> buffer, std::size_t size) {
  if (buffer.size() < size + kContinueSlack) return common::Fail(Invalid("no room to continue the stream"));
  const auto found = FindFinalBlock(buffer.first(size));
  if (!found) return common::Fail(found.error());
  const std::uint64_t end = found->endBit;
  if ((end + 7) / 8 != size) return common::Fail(Invalid("bytes after the final block"));
  buffer[found->headerBit / 8] &= static_cast<unsigned char>(~(1u << (found->headerBit % 8)));
  // An empty stored block: three zero bits (not final, type 0) from the end on, zeros
  // up to the byte boundary, then LEN 0 and NLEN 0xffff.
  if (end % 8) buffer[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
  std::size_t at = static_cast<std::size_t>((end + 3 + 7) / 8);
  if (at > size) buffer[size] = 0;
  const unsigned char lengths[] = {0x00, 0x00, 0xff, 0xff};
  std::memcpy(buffer.data() + at, lengths, sizeof lengths);
  return at + sizeof lengths;
}

}  // namespace compress::gzip
