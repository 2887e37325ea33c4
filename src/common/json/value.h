// A parsed JSON value that keeps every object member in document order, duplicates
// included, so that the mapping onto records can apply "the last occurrence wins"
// with its own key matching.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace common::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// The kind's name as error texts use it: "null", "bool", "number", "string", "array",
// "object".
std::string_view KindName(Kind kind);

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's contents (UTF-8), or a number: a fraction or exponent exactly as
  // written ("1.50", "1E+2"), an integer in plain decimal ("-0" reads as "0").
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Value value;
};

// How much of the input is one JSON text.
enum class ParseMode {
  // The first value only; whatever follows it is not looked at.
  FirstValue,
  // The value with white space around it; anything else after it is an error.
  WholeDocument,
};

// The deepest nesting of arrays and objects accepted.
inline constexpr size_t kMaxDepth = 10000;

// Parses the input. Bytes that are not valid UTF-8 read as U+FFFD; a leading byte-order
// mark is not skipped (it is an invalid character). Error texts:
//   "unexpected end of JSON input"                      input ends before the value does
//   "invalid character 'x' looking for beginning of value"
//   "invalid character 'x' looking for beginning of object key string"
//   "invalid character 'x' after object key"            (":" expected)
//   "invalid character 'x' after object key:value pair" ("," or "}" expected)
//   "invalid character 'x' after array element"         ("," or "]" expected)
//   "invalid character 'x' in string literal"           (also bad escapes)
//   "invalid character 'x' in numeric literal"
//   "invalid character 'x' in literal"                  (true, false, null misspelt)
//   "invalid character 'x' after top-level value"       (WholeDocument only)
//   "number 1e400 is out of range"                      beyond the range of a double
//   "exceeded max depth"
// A character that is not printable ASCII shows as '\xNN'.
Result<Value> Parse(std::string_view input, ParseMode mode);

}  // namespace common::json
