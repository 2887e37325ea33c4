/*
 * Serializes text and parsed values to compact JSON, appending to a string the caller owns.
 * AppendValue walks a value depth first, calling itself for array items and member values and
 * passing strings and member keys to AppendString. Neither clears the output, so calls can be
 * chained into one document.
 */
#include "common/json/write.h"

#include "base/text/text.h"
#include "common/json/value.h"

namespace common::json {

namespace {

constexpr std::string_view kHex = text::kHexDigits;

void AppendU(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xf];
  out += kHex[(code >> 8) & 0xf];
  out += kHex[(code >> 4) & 0xf];
  out += kHex[code & 0xf];
}

}  // namespace

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = text::Utf8SequenceLength(text, i);
      if (n == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end lines in some script parsers.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        // The low bit of the third byte picks the character: A8 gives 2028, A9 gives 2029.
        AppendU(out, 0x2028u + (static_cast<unsigned char>(text[i + 2]) & 1u));
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&': AppendU(out, c); break;
      default:
        if (c < 0x20) {
          AppendU(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void AppendValue(std::string& out, const Value& value) {
  switch (value.kind) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.boolean ? "true" : "false"; return;
    // Copied unchecked and unescaped, so the text must already be a valid JSON number.
    case Kind::Number: out += value.text; return;
    case Kind::String: AppendString(out, value.text); return;
    case Kind::Array:
      out += '[';
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        AppendValue(out, value.items[i]);
      }
      out += ']';
      return;
    case Kind::Object:
      out += '{';
      // Goes by position, not by key, so duplicate keys are all written.
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        AppendString(out, value.members[i].key);
        out += ':';
        AppendValue(out, value.members[i].value);
      }
      out += '}';
      return;
  }
}

}  // namespace common::json
