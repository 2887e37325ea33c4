#include "compress/gzip/deflate_join.h"

#include <array>
#include <bit>
#include <cstring>
#include <algorithm>
#include <string>

namespace compress::gzip {

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

constexpr int kMaxCodeBits = 15;
constexpr int kTableBits = 10;  // codes up to this long decode by one table look-up
constexpr int kLitLenSymbols = 288;
constexpr int kDistSymbols = 32;
constexpr int kEndOfBlock = 256;
constexpr int kFirstLength = 257;

constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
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
    if (next_ + 8 <= data_.size()) {
      std::uint64_t word;
      std::memcpy(&word, data_.data() + next_, sizeof word);
      buffer_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      buffer_ |= static_cast<std::uint64_t>(next_ < data_.size() ? data_[next_] : 0) << count_;
      ++next_;
      count_ += 8;
    }
  }
  // The next n bits (n <= 32, after a Refill that left them), not consumed.
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1)); }
  void Skip(int n) {
    buffer_ >>= n;
    count_ -= static_cast<unsigned>(n);
  }
  std::uint32_t Take(int n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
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
  std::size_t Size() const { return data_.size(); }

 private:
  std::span<const unsigned char> data_;
  std::size_t next_ = 0;  // the next byte to load
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;  // bits in buffer_
};

// A canonical Huffman code: a table for codes of up to kTableBits bits (an entry holds
// symbol << 4 | length, 0 for a longer or unused code), and the counts and sorted
// symbols that decode the longer ones bit by bit.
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
    int longest = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = (left << 1) - counts_[len];
      if (left < 0) return Invalid("over-subscribed code");
      if (counts_[len]) longest = len;
    }
    if (longest > 0 && left > 0 && (complete || longest > 1)) return Invalid("incomplete code");
    std::array<int, kMaxCodeBits + 2> offsets{};
    for (int len = 1; len <= kMaxCodeBits; ++len) offsets[len + 1] = offsets[len] + counts_[len];
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s]) sorted_[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    table_.fill(0);
    // Canonical codes in order of length then symbol; the table is indexed by the code's
    // bits as they arrive, that is reversed.
    int code = 0;
    int index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      for (int i = 0; i < counts_[len]; ++i, ++index, ++code) {
        if (len > kTableBits) continue;
        const std::uint32_t reversed = Reversed(static_cast<std::uint32_t>(code), len);
        const auto entry = static_cast<std::uint16_t>(sorted_[index] << 4 | len);
        for (std::uint32_t r = reversed; r < table_.size(); r += 1u << len) table_[r] = entry;
      }
      code <<= 1;
    }
    return std::nullopt;
  }

  // The next symbol, or -1 for bits that are no code.
  int Decode(BitReader& bits) const {
    const std::uint16_t entry = table_[bits.Peek(kTableBits)];
    if (entry) {
      bits.Skip(entry & 15);
      return entry >> 4;
    }
    return DecodeLong(bits);
  }

 private:
  int DecodeLong(BitReader& bits) const {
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

  std::array<std::uint16_t, 1u << kTableBits> table_{};
  std::array<int, kMaxCodeBits + 1> counts_{};
  std::array<std::uint16_t, kLitLenSymbols> sorted_{};
};

// The fixed codes of a block of type 1.
struct FixedCodes {
  HuffmanCode litLen;
  HuffmanCode dist;
  FixedCodes() {
    std::array<std::uint8_t, kLitLenSymbols> lengths{};
    std::fill_n(lengths.begin(), 144, 8);
    std::fill_n(lengths.begin() + 144, 112, 9);
    std::fill_n(lengths.begin() + 256, 24, 7);
    std::fill_n(lengths.begin() + 280, 8, 8);
    (void)litLen.Build(lengths.data(), kLitLenSymbols, true);  // a complete code
    std::array<std::uint8_t, kDistSymbols> distLengths{};
    distLengths.fill(5);
    (void)dist.Build(distLengths.data(), kDistSymbols, true);  // a complete code
  }
};

// Reads a dynamic block's header into the two codes.
common::Status ReadDynamicCodes(BitReader& bits, HuffmanCode& litLen, HuffmanCode& dist) {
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
  if (auto err = codeLen.Build(codeLenLengths.data(), 19, true)) return err;
  std::array<std::uint8_t, 286 + 30> lengths{};
  int n = 0;
  while (n < nLitLen + nDist) {
    bits.Refill();
    const int sym = codeLen.Decode(bits);
    if (sym < 0) return Invalid("invalid code lengths set");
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
  if (auto err = litLen.Build(lengths.data(), nLitLen, false)) return err;
  return dist.Build(lengths.data() + nLitLen, nDist, false);
}

// Decodes a block's symbols up to and including its end-of-block code.
common::Status SkipSymbols(BitReader& bits, const HuffmanCode& litLen, const HuffmanCode& dist) {
  for (;;) {
    bits.Refill();
    const int sym = litLen.Decode(bits);
    if (sym < kEndOfBlock) {
      if (sym < 0) return Invalid("invalid literal/length code");
    } else if (sym == kEndOfBlock) {
      return bits.Overrun() ? Invalid("stream ends inside a block") : common::Status();
    } else {
      if (sym - kFirstLength >= static_cast<int>(kLengthExtra.size())) return Invalid("invalid literal/length code");
      bits.Skip(kLengthExtra[sym - kFirstLength]);
      const int d = dist.Decode(bits);
      if (d < 0 || d >= static_cast<int>(kDistExtra.size())) return Invalid("invalid distance code");
      bits.Skip(kDistExtra[d]);
    }
    if (bits.Overrun()) return Invalid("stream ends inside a block");
  }
}

}  // namespace

common::Result<FinalBlock> FindFinalBlock(std::span<const unsigned char> stream) {
  static const FixedCodes fixed;
  BitReader bits(stream);
  HuffmanCode litLen;
  HuffmanCode dist;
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
      if (auto err = SkipSymbols(bits, fixed.litLen, fixed.dist)) return common::Fail(*err);
    } else if (type == 2) {
      if (auto err = ReadDynamicCodes(bits, litLen, dist)) return common::Fail(*err);
      if (auto err = SkipSymbols(bits, litLen, dist)) return common::Fail(*err);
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
