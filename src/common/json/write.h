// The pieces of the JSON writer: compact output, text escaped so that it is safe to
// embed in HTML and always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace common::json {

// Appends the text as a JSON string: '"' and '\' escaped with a backslash; line feed,
// carriage return and tab as \n, \r, \t; other characters below U+0020 and "<", ">",
// "&", U+2028, U+2029 as \u00XX / \u2028 / \u2029 (lower-case hex); each byte that is
// not valid UTF-8 as \ufffd.
void AppendString(std::string& out, std::string_view text);

struct Value;
// Appends a parsed value in compact form: members in document order, numbers as the
// value keeps them (Value::text), strings escaped as above.
void AppendValue(std::string& out, const Value& value);

}  // namespace common::json
