// Byte-level text rules that several modules share: UTF-8 validity, lower-case hex
// digits, ASCII case folding, HTTP tokens, JSON white space, trimming and quoting for
// messages. One definition each, so that the texts the modules write agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common::text {

// Hex digits as every text of the system writes them: lower case.
inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// Length of the valid UTF-8 sequence that starts at text[i] (1 for ASCII), or 0 when
// the byte there starts none: stray continuation bytes, overlong forms, surrogates,
// values above U+10FFFF and sequences cut short are all invalid.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// The byte with the ASCII letters A to Z as a to z; no other byte changes.
inline char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with the ASCII letters A to Z as a to z; no other byte changes.
std::string ToLower(std::string_view text);

// The byte with the ASCII letters a to z as A to Z; no other byte changes.
inline char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The text with the ASCII letters a to z as A to Z; no other byte changes.
std::string ToUpper(std::string_view text);

// Whether two texts are equal when the ASCII letters A to Z count as a to z; no other
// byte is folded.
bool EqualFold(std::string_view a, std::string_view b);

// Whether a byte may stand in an HTTP token (a method or a header name): ASCII letters,
// digits and !#$%&'*+-.^_`|~.
bool IsTokenChar(unsigned char c);
// Whether a text is a non-empty HTTP token.
bool IsToken(std::string_view text);

// JSON white space: space, tab, carriage return, line feed.
bool IsBlank(char c);
// The bytes IsBlank accepts, for Trim.
inline constexpr std::string_view kBlanks = " \t\r\n";

// The text without the bytes of leading at its start and those of trailing at its end.
std::string_view Trim(std::string_view text, std::string_view leading, std::string_view trailing);
// The text without the bytes of chars at either end.
inline std::string_view Trim(std::string_view text, std::string_view chars) { return Trim(text, chars, chars); }

// The text in double quotes for an error message: backslash escapes for quotes,
// backslashes and control characters (C1 controls as "\u00NN"), "\xNN" for bytes that
// are not UTF-8; valid UTF-8 stays as it is.
std::string Quote(std::string_view text);

}  // namespace common::text
