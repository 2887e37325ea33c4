/*
 * Parses JSON text into a Value tree by driving nlohmann's event parser with a handler that builds
 * the tree itself. Parse first rejects a byte-order mark and replaces invalid UTF-8, then lets the
 * parser read one value while Builder collects containers, keys and the first error. For a whole
 * document it walks the text again to find where that value ended and whether anything but blanks
 * follows. Errors are worded from positions, so Builder, the parser and the skipping functions
 * must all be given the same text.
 */
#include "common/json/value.h"

#include "base/text/text.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace common::json {

namespace {

using nl = nlohmann::json;

constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";
// The parser's id for a number too large for a double.
constexpr int kNumberOverflow = 406;

// The input with every byte that is not valid UTF-8 replaced by U+FFFD; the input
// itself when it is valid.
std::string_view ReplaceInvalidUtf8(std::string_view in, std::string& storage) {
  // The result may be a view of storage, so storage must live as long as the result. Valid input
  // is returned without a copy.
  size_t i = 0;
  while (i < in.size()) {
    const size_t n = text::Utf8SequenceLength(in, i);
    if (n == 0) break;
    i += n;
  }
  if (i == in.size()) return in;
  storage.assign(in.substr(0, i));
  while (i < in.size()) {
    const size_t n = text::Utf8SequenceLength(in, i);
    // Each bad byte is replaced on its own and grows the text by two bytes, so later positions
    // refer to the new text, not the caller's.
    if (n == 0) {
      storage += "\xEF\xBF\xBD";
      ++i;
    } else {
      storage.append(in.substr(i, n));
      i += n;
    }
  }
  return storage;
}

std::string QuoteChar(unsigned char c) {
  constexpr std::string_view kHex = text::kHexDigits;
  if (c == '\'') return "'\\''";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("'\\x") + kHex[c >> 4] + kHex[c & 0xf] + "'";
}

bool IsLiteralChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Where the token that ends just before end started: the parser reports a token it did
// not expect only after reading all of it.
size_t TokenStart(std::string_view in, size_t end, std::string_view what) {
  if (end == 0) return 0;
  size_t i = end - 1;
  // The report may also say "expected string literal" about some other token, so the byte itself
  // must be a quote as well. The walk goes back to the opening quote and passes over quotes behind
  // an odd number of backslashes, which are escaped.
  if (what.find("string literal") != std::string_view::npos && in[i] == '"') {
    while (i > 0) {
      --i;
      if (in[i] != '"') continue;
      size_t backslashes = 0;
      for (size_t k = i; k > 0 && in[k - 1] == '\\'; --k) ++backslashes;
      if (backslashes % 2 == 0) return i;
    }
    return i;
  }
  // In "[1 -2.5]" the token ends just before index 7 and the walk stops at the minus sign, index
  // 3.
  if (what.find("number literal") != std::string_view::npos) {
    while (i > 0 && IsNumberChar(in[i - 1])) --i;
    return i;
  }
  if (what.find("literal") != std::string_view::npos && IsLiteralChar(in[i])) {
    while (i > 0 && IsLiteralChar(in[i - 1])) --i;
    return i;
  }
  return i;
}

// Turns the parser's report into the reader's own wording.
std::string SyntaxError(std::string_view in, size_t position, const std::string& report) {
  if (report.find("unexpected end of input") != std::string::npos || position > in.size()) {
    return std::string(kUnexpectedEnd);
  }
  // " - invalid " marks a report from the lexer, where the last character read, at position - 1,
  // is the culprit. Otherwise the token was well formed but out of place, and its start is looked
  // up.
  const size_t lexer = report.find(" - invalid ");
  const std::string_view tail =
      lexer == std::string::npos ? std::string_view(report) : std::string_view(report).substr(lexer);
  std::string where;
  size_t at = position == 0 ? 0 : position - 1;
  // The x of "trux" follows a letter, so the fault is in a literal; a lone "x" has nothing before
  // it and is no start of a value.
  if (lexer != std::string::npos) {
    if (tail.starts_with(" - invalid string")) {
      where = "in string literal";
    } else if (tail.starts_with(" - invalid number")) {
      where = "in numeric literal";
    } else if (at > 0 && at < in.size() && IsLiteralChar(in[at - 1])) {
      where = "in literal";
    } else {
      where = "looking for beginning of value";  // no value starts with this character
    }
  } else {
    const size_t unexpected = report.find("unexpected ");
    at = TokenStart(in, position, unexpected == std::string::npos ? "" : report.substr(unexpected));
    // The longer phrases are tested first because "while parsing object" is contained in both of
    // them.
    if (report.find("while parsing object key") != std::string::npos) {
      where = "looking for beginning of object key string";
    } else if (report.find("while parsing object separator") != std::string::npos) {
      where = "after object key";
    } else if (report.find("while parsing object") != std::string::npos) {
      where = "after object key:value pair";
    } else if (report.find("while parsing array") != std::string::npos) {
      where = "after array element";
    } else if (report.find("while parsing value") != std::string::npos) {
      where = "looking for beginning of value";
    } else {
      where = "after top-level value";
    }
  }
  if (at >= in.size()) return std::string(kUnexpectedEnd);
  return "invalid character " + QuoteChar(static_cast<unsigned char>(in[at])) + " " + where;
}

// Builds the value tree from the parser's events, members in document order.
class Builder final : public nlohmann::json_sax<nl> {
 public:
  explicit Builder(std::string_view input) : input_(input) {}

  bool null() override {
    Add(Value{});
    return true;
  }
  bool boolean(bool val) override {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = val;
    Add(std::move(v));
    return true;
  }
  bool number_integer(number_integer_t val) override { return Number(val); }
  bool number_unsigned(number_unsigned_t val) override { return Number(val); }
  bool number_float(number_float_t, const string_t& literal) override {
    Value v;
    v.kind = Kind::Number;
    v.text = literal;
    Add(std::move(v));
    return true;
  }
  bool string(string_t& val) override {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(val);
    Add(std::move(v));
    return true;
  }
  bool binary(binary_t&) override { return false; }  // never produced from JSON text
  bool start_object(std::size_t) override { return Open(Kind::Object); }
  // The key waits here until Add takes it with its value. One slot is enough: a nested container
  // takes its own key when it opens, before the keys inside it are reported.
  bool key(string_t& val) override {
    pending_key_ = std::move(val);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Kind::Array); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (!error_.empty()) return false;
    const std::string report = ex.what();
    const size_t quote = report.find('\'');
    // The report ends with the number in single quotes, so the text between the first quote and
    // the last character is the number as written.
    if (ex.id == kNumberOverflow && quote != std::string::npos && report.back() == '\'') {
      // The parser refuses numbers beyond the range of a double outright.
      error_ = "number " + report.substr(quote + 1, report.size() - quote - 2) + " is out of range";
    } else {
      error_ = SyntaxError(input_, position, report);
    }
    return false;
  }

  Result<Value> Take() {
    if (!error_.empty()) return Fail(error_);
    return std::move(root_);
  }

 private:
  template <typename N>
  bool Number(N val) {
    // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not checked.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, val);
    Value v;
    v.kind = Kind::Number;
    v.text.assign(buf, res.ptr);
    Add(std::move(v));
    return true;
  }

  // Returns where the value now lives, be it the root, the last item or the last member, so that
  // Open can keep it as the container to fill next.
  Value* Add(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *open_.back();
    if (parent.kind == Kind::Array) {
      parent.items.push_back(std::move(v));
      return &parent.items.back();
    }
    parent.members.push_back(Member{std::move(pending_key_), std::move(v)});
    return &parent.members.back().value;
  }

  bool Open(Kind kind) {
    // Returning false stops the parser without a parse_error call, so the text is set directly.
    // With 10000 containers open, the next one is refused.
    if (open_.size() >= kMaxDepth) {
      error_ = "exceeded max depth";
      return false;
    }
    Value v;
    v.kind = kind;
    open_.push_back(Add(std::move(v)));
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  std::string_view input_;
  Value root_;
  // The containers being filled, outermost first. Pointers stay valid because only
  // the innermost container grows.
  std::vector<Value*> open_;
  std::string pending_key_;
  std::string error_;
};

size_t SkipBlanks(std::string_view in, size_t i) {
  while (i < in.size() && text::IsBlank(in[i])) ++i;
  return i;
}

size_t SkipDigits(std::string_view in, size_t i) {
  while (i < in.size() && in[i] >= '0' && in[i] <= '9') ++i;
  return i;
}

// End of the string that starts with the quote at i.
size_t SkipString(std::string_view in, size_t i) {
  // A backslash skips the character after it: in "a\""x the one at index 2 hides the quote at 3,
  // the quote at 4 closes the string and 5 is returned.
  for (++i; i < in.size(); ++i) {
    if (in[i] == '\\') {
      ++i;
    } else if (in[i] == '"') {
      return i + 1;
    }
  }
  return in.size();
}

// End of the first value, for input whose first value is known to be valid JSON.
size_t SkipValue(std::string_view in) {
  size_t i = SkipBlanks(in, 0);
  if (i >= in.size()) return i;
  const char c = in[i];
  if (c == '"') return SkipString(in, i);
  if (c == '{' || c == '[') {
    size_t depth = 0;
    // Both bracket kinds share one counter, which suffices because the parser has already checked
    // that they pair up. Strings are skipped whole, so the inner bracket of ["]"] is not counted.
    while (i < in.size()) {
      const char d = in[i];
      if (d == '"') {
        i = SkipString(in, i);
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if ((d == '}' || d == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  if (c == 't' || c == 'n') return i + 4;
  if (c == 'f') return i + 5;
  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  if (in[i] == '-') ++i;
  // A leading zero ends the integer part, so "01" stops at index 1 and its 1 is left over as
  // trailing text.
  i = (i < in.size() && in[i] == '0') ? i + 1 : SkipDigits(in, i);
  if (i < in.size() && in[i] == '.') i = SkipDigits(in, i + 1);
  if (i < in.size() && (in[i] == 'e' || in[i] == 'E')) {
    ++i;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) ++i;
    i = SkipDigits(in, i);
  }
  return i;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

Result<Value> Parse(std::string_view raw, ParseMode mode) {
  // The parser would skip a byte-order mark; a JSON text must not start with one.
  if (raw.starts_with("\xEF\xBB\xBF")) {
    return Fail("invalid character " + QuoteChar(0xEF) + " looking for beginning of value");
  }
  std::string storage;
  const std::string_view input = ReplaceInvalidUtf8(raw, storage);
  Builder builder(input);
  try {
    // Without strict mode the parser stops after the first value, so both modes share this call
    // and trailing text is judged below.
    nl::sax_parse(input.begin(), input.end(), &builder, nl::input_format_t::json, /*strict=*/false);
  } catch (const nl::exception& ex) {
    return Fail(SyntaxError(input, input.size() + 1, ex.what()));
  }
  auto value = builder.Take();
  if (!value || mode == ParseMode::FirstValue) return value;
  const size_t rest = SkipBlanks(input, SkipValue(input));
  if (rest < input.size()) {
    return Fail("invalid character " + QuoteChar(static_cast<unsigned char>(input[rest])) + " after top-level value");
  }
  return value;
}

}  // namespace common::json
