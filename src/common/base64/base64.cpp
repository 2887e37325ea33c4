#include "common/base64/base64.h"

#include <array>
#include <cstdint>

namespace common::base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> MakeDecodeMap() {
  std::array<uint8_t, 256> map{};
  for (auto& v : map) v = kInvalid;
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    map[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return map;
}
constexpr std::array<uint8_t, 256> kDecodeMap = MakeDecodeMap();

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::unexpected<Error> CorruptAt(size_t offset) {
  return Fail("illegal base64 data at input byte " + std::to_string(offset));
}

// One group of up to four characters starting at `pos`. On success `pos` moves past
// the group (and its padding); `count` is the number of data characters read, 0 at
// the end of the text.
struct Group {
  std::array<uint8_t, 4> values{};
  size_t count = 0;
  bool last = false;  // padding was read: nothing may follow
};

Result<Group> ReadGroup(std::string_view text, size_t& pos) {
  Group g;
  for (size_t j = 0; j < 4;) {
    if (pos == text.size()) {
      if (j == 0) return g;
      // Padding is required, so a group cut off by the end is an error at its start
      // (counted without the line breaks skipped inside it).
      return CorruptAt(pos - j);
    }
    const char in = text[pos++];
    const uint8_t value = kDecodeMap[static_cast<unsigned char>(in)];
    if (value != kInvalid) {
      g.values[j++] = value;
      continue;
    }
    if (IsLineBreak(in)) continue;
    if (in != '=') return CorruptAt(pos - 1);
    if (j < 2) return CorruptAt(pos - 1);
    if (j == 2) {
      // Two characters need "==": the second "=" may follow line breaks.
      while (pos < text.size() && IsLineBreak(text[pos])) ++pos;
      if (pos == text.size()) return CorruptAt(text.size());
      if (text[pos] != '=') return CorruptAt(pos - 1);
      ++pos;
    }
    while (pos < text.size() && IsLineBreak(text[pos])) ++pos;
    if (pos < text.size()) return CorruptAt(pos);
    g.count = j;
    g.last = true;
    return g;
  }
  g.count = 4;
  return g;
}

}  // namespace

std::string Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18 & 0x3f];
    out += kAlphabet[v >> 12 & 0x3f];
    out += kAlphabet[v >> 6 & 0x3f];
    out += kAlphabet[v & 0x3f];
  }
  const size_t rest = data.size() - i;
  if (rest == 0) return out;
  uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
  if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
  out += kAlphabet[v >> 18 & 0x3f];
  out += kAlphabet[v >> 12 & 0x3f];
  out += rest == 2 ? kAlphabet[v >> 6 & 0x3f] : '=';
  out += '=';
  return out;
}

Result<std::string> Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t pos = 0;
  for (;;) {
    auto group = ReadGroup(text, pos);
    if (!group) return Fail(group.error());
    if (group->count == 0) return out;
    const auto& d = group->values;
    const uint32_t v =
        static_cast<uint32_t>(d[0]) << 18 | static_cast<uint32_t>(d[1]) << 12 | static_cast<uint32_t>(d[2]) << 6 | d[3];
    out += static_cast<char>(v >> 16 & 0xff);
    if (group->count >= 3) out += static_cast<char>(v >> 8 & 0xff);
    if (group->count == 4) out += static_cast<char>(v & 0xff);
    if (group->last) return out;
  }
}

}  // namespace common::base64
