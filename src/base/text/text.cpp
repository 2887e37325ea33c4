/*
 * Classifies, folds, trims and quotes text by fixed byte ranges, so the results do not depend on
 * the process locale. Quote relies on Utf8SequenceLength to tell whole characters from invalid
 * bytes. Trim returns a view into the caller's text, which must outlive it, while Quote and the
 * case conversions build new strings.
 */
#include "base/text/text.h"

#include <algorithm>
#include <cstring>

namespace common::text {

// The index must lie inside the text. The lead byte fixes the length and, through lo and hi, the
// range of the second byte, which is enough to rule out overlong forms, surrogates and values that
// are too large. For E0 9F BF, lo is A0, so 9F is too small and the result is 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // The length test must come first: it keeps the reads of the second byte inside the text.
  if (i + len > text.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return len;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes the length from a alone and
  // would read past a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ToLower(x) == ToLower(y); });
}

bool IsTokenChar(unsigned char c) {
  if (c >= 0x80) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating zero of its list, so a zero byte has to be excluded by
  // hand.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text, std::string_view leading, std::string_view trailing) {
  while (!text.empty() && leading.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && trailing.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::string Quote(std::string_view s) {
  constexpr std::string_view kHex = kHexDigits;
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = Utf8SequenceLength(s, i);
    if (len > 1) {
      const bool c1_control = c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
      if (c1_control) {
        out += "\\u00";
        out += kHex[static_cast<unsigned char>(s[i + 1]) >> 4];
        out += kHex[static_cast<unsigned char>(s[i + 1]) & 0xf];
      } else {
        out.append(s.substr(i, len));
      }
      i += len;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    // A byte from 0x80 up gets here only when it starts no valid sequence. Since i moved by one,
    // each such byte gets its own escape.
    if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
      continue;
    }
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

}  // namespace common::text
