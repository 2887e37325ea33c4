#include "common/plugin/protocol/http/request_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/text/text.h"

namespace common::plugin::protocol::http {

namespace {

// Followed by the offending line; the space after the colon belongs to the text.
constexpr std::string_view kMalformedHeaderLine = "malformed MIME header line: ";
// Followed by the quoted escape; the trailing space belongs to the text.
constexpr std::string_view kBadURLEscape = "invalid URL escape ";
constexpr std::string_view kBadContentLength = "bad Content-Length";
constexpr size_t kMaxChunkLine = 4096;

std::unexpected<Error> BadString(std::string_view what, std::string_view value) {
  return Fail(std::string(what) + " " + text::Quote(value));
}

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int Unhex(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Optional white space around a header value or a chunk size's parts.
constexpr std::string_view kOptionalSpace = " \t";
// The same around a whole header or chunk-size line, its line end included.
constexpr std::string_view kLineSpace = " \t\r\n";

// "HTTP/x.y" with one digit each.
bool ParseVersion(std::string_view v, int& major, int& minor) {
  if (v.size() != 8 || !v.starts_with("HTTP/") || v[6] != '.') return false;
  if (!IsDigit(static_cast<unsigned char>(v[5])) || !IsDigit(static_cast<unsigned char>(v[7]))) {
    return false;
  }
  major = v[5] - '0';
  minor = v[7] - '0';
  return true;
}

// URL escaping contexts that decide which characters a part may hold.
enum class Part { kPath, kHost, kUserinfo };

// Whether a host may hold the character as it is (letters, digits, the unreserved
// and sub-delimiter characters, and the characters of a port or an IP literal).
bool HostChar(unsigned char c) {
  return IsAlpha(c) || IsDigit(c) || std::strchr("-_.~!$&'()*+,;=:[]<>\"", c) != nullptr;
}

// Decodes %XX escapes. A malformed escape fails with `invalid URL escape "%.."`.
Result<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(static_cast<unsigned char>(s[i + 1])) ||
          !IsHex(static_cast<unsigned char>(s[i + 2]))) {
        return Fail(std::string(kBadURLEscape) + text::Quote(s.substr(i, 3)));
      }
      const int value = Unhex(static_cast<unsigned char>(s[i + 1])) * 16 + Unhex(static_cast<unsigned char>(s[i + 2]));
      // A host may escape only bytes outside ASCII (and "%" itself).
      if (part == Part::kHost && value < 0x80 && s.substr(i, 3) != "%25") {
        return Fail(std::string(kBadURLEscape) + text::Quote(s.substr(i, 3)));
      }
      out += static_cast<char>(value);
      i += 3;
      continue;
    }
    if (part == Part::kHost && c < 0x80 && !HostChar(c)) {
      return Fail("invalid character " + text::Quote(s.substr(i, 1)) + " in host name");
    }
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); });
}

Result<std::string> ParseHost(std::string_view host) {
  if (host.starts_with("[")) {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    const auto port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return Fail("invalid port " + text::Quote(port) + " after host");
    return std::string(host);
  }
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const auto port = host.substr(colon);
    if (!ValidOptionalPort(port)) return Fail("invalid port " + text::Quote(port) + " after host");
  }
  return Unescape(host, Part::kHost);
}

bool ValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return IsAlpha(c) || IsDigit(c) || std::strchr("-._:~!$&'()*+,;=%@", c) != nullptr;
  });
}

Result<std::string> ParseAuthority(std::string_view authority) {
  const size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host;
  if (at == std::string_view::npos) return host;
  const auto userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Fail("net/url: invalid userinfo");
  if (auto user = Unescape(userinfo, Part::kUserinfo); !user) return Fail(user.error());
  return host;
}

// Splits off a leading "scheme:"; no scheme when the text does not start with one.
Result<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view{}, raw};
}

// What is left of the bytes that a request head, or the trailer of a chunked body, may
// take; every line is read within it and within the limit of one line.
class HeadBudget {
 public:
  explicit HeadBudget(size_t bytes) : left_(bytes) {}

  // The next line, nullopt at the end of the stream, or the error of a line too long.
  Result<std::optional<std::string>> Line(BufferedReader& in) {
    const size_t max = std::min(kMaxHeaderLine, left_);
    auto line = in.ReadLine(max);
    if (!line) return std::optional<std::string>();
    if (line->size() > max) {
      return Fail(std::string(max == kMaxHeaderLine ? kErrHeaderLineTooLong : kErrHeadTooLarge));
    }
    left_ -= line->size();
    // The line end counts too, so that a flood of empty lines also ends.
    if (left_ == 0) return Fail(std::string(kErrHeadTooLarge));
    --left_;
    return line;
  }

 private:
  size_t left_;
};

// Reads a header block up to its empty line into canonical keys.
Result<Headers> ReadHeaders(BufferedReader& in, HeadBudget& budget) {
  Headers headers;
  if (const auto first = in.PeekByte(); first && (*first == ' ' || *first == '\t')) {
    // A header block may not begin with a continuation line.
    auto line = budget.Line(in);
    if (!line) return Fail(line.error());
    return Fail(std::string(kMalformedHeaderLine) + line->value_or(""));
  }
  for (;;) {
    auto line = budget.Line(in);
    if (!line) return Fail(line.error());
    if (!*line) return Fail(std::string(kUnexpectedEOF));
    if ((*line)->empty()) return headers;
    if ((*line)->find(':') == std::string::npos) {
      return Fail(std::string(kMalformedHeaderLine) + **line);
    }
    std::string kv(text::Trim(**line, kLineSpace));
    // Lines that begin with a space or a tab continue the value (obsolete folding).
    for (auto next = in.PeekByte(); next && (*next == ' ' || *next == '\t'); next = in.PeekByte()) {
      auto more = budget.Line(in);
      if (!more) return Fail(more.error());
      if (!*more) break;
      kv += ' ';
      kv += text::Trim(**more, kLineSpace);
    }
    const size_t colon = kv.find(':');
    const std::string_view key = std::string_view(kv).substr(0, colon);
    const std::string_view value = text::Trim(std::string_view(kv).substr(colon + 1), kOptionalSpace);
    const bool valid_value = std::all_of(value.begin(), value.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return c == '\t' || (c >= 0x20 && c != 0x7f);
    });
    if (!text::IsToken(key) || !valid_value) return Fail(std::string(kMalformedHeaderLine) + kv);
    headers[CanonicalHeaderKey(key)].emplace_back(value);
  }
}

// A body of a declared length.
class LengthBody : public BodyReader {
 public:
  LengthBody(std::shared_ptr<BufferedReader> in, uint64_t length) : in_(std::move(in)), left_(length) {}

  Result<size_t> Read(char* buffer, size_t size) override {
    if (left_ == 0 || size == 0) return 0;
    // Refused before the first byte: reading it all would only fill memory.
    if (left_ > kMaxBodyBytes) return Fail(std::string(kErrBodyTooLarge));
    const size_t n = in_->Read(buffer, static_cast<size_t>(std::min<uint64_t>(size, left_)));
    if (n == 0) return Fail(std::string(kUnexpectedEOF));
    left_ -= n;
    return n;
  }

 private:
  std::shared_ptr<BufferedReader> in_;
  uint64_t left_;
};

// A body in chunked transfer coding, decoded as it is read. Trailer fields after the
// last chunk are read and dropped. The first error sticks.
class ChunkedBody : public BodyReader {
 public:
  explicit ChunkedBody(std::shared_ptr<BufferedReader> in) : in_(std::move(in)) {}

  Result<size_t> Read(char* buffer, size_t size) override {
    if (err_) return Fail(*err_);
    if (done_ || size == 0) return 0;
    if (left_ == 0) {
      if (auto st = BeginChunk(); !st.ok()) return Stick(st.error());
      if (done_) return 0;
    }
    const size_t n = in_->Read(buffer, static_cast<size_t>(std::min<uint64_t>(size, left_)));
    if (n == 0) return Stick(Error(std::string(kUnexpectedEOF)));
    left_ -= n;
    if (left_ == 0) {
      char crlf[2];
      size_t got = 0;
      while (got < 2) {
        const size_t m = in_->Read(crlf + got, 2 - got);
        if (m == 0) return Stick(Error(std::string(kUnexpectedEOF)));
        got += m;
      }
      if (crlf[0] != '\r' || crlf[1] != '\n') return Stick(Error("malformed chunked encoding"));
    }
    return n;
  }

 private:
  std::unexpected<Error> Stick(Error e) {
    err_ = e;
    return Fail(std::move(e));
  }

  // Reads a chunk-size line; at the last chunk reads the trailer and ends the body.
  Status BeginChunk() {
    const auto line = in_->ReadLine(kMaxChunkLine - 1);
    if (!line) return Error(std::string(kUnexpectedEOF));
    if (line->size() >= kMaxChunkLine) return Error(std::string(kErrHeaderLineTooLong));
    std::string_view size = text::Trim(*line, kLineSpace);
    if (const size_t semi = size.find(';'); semi != std::string_view::npos) {
      size = text::Trim(size.substr(0, semi), kOptionalSpace);
    }
    if (size.empty()) return Error("empty hex number for chunk length");
    if (size.size() > 16) return Error("http chunk length too large");
    uint64_t n = 0;
    for (const char ch : size) {
      const auto c = static_cast<unsigned char>(ch);
      if (!IsHex(c)) return Error("invalid byte in chunk length");
      n = n << 4 | static_cast<uint64_t>(Unhex(c));
    }
    if (n > 0) {
      if (n > kMaxBodyBytes - delivered_) return Error(std::string(kErrBodyTooLarge));
      delivered_ += n;
      left_ = n;
      return common::Ok();
    }
    HeadBudget budget(kMaxHeadBytes);
    for (;;) {
      auto trailer = budget.Line(*in_);
      if (!trailer) return trailer.error();
      if (!*trailer) return Error("http: unexpected EOF reading trailer");
      if ((*trailer)->empty()) break;
    }
    done_ = true;
    return common::Ok();
  }

  std::shared_ptr<BufferedReader> in_;
  uint64_t left_ = 0;
  uint64_t delivered_ = 0;  // the sizes of the chunks begun so far
  bool done_ = false;
  std::optional<Error> err_;
};

Result<uint64_t> ParseContentLength(std::string_view raw) {
  const std::string_view value = text::Trim(raw, kOptionalSpace);
  uint64_t n = 0;
  const auto* end = value.data() + value.size();
  const auto res = std::from_chars(value.data(), end, n);
  if (value.empty() || !IsDigit(static_cast<unsigned char>(value[0])) || res.ec != std::errc() || res.ptr != end ||
      n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return BadString(kBadContentLength, value);
  }
  return n;
}

// Decides the body framing and takes the framing headers out of the set.
Result<std::shared_ptr<BodyReader>> FrameBody(ParsedRequest& req, const std::shared_ptr<BufferedReader>& in) {
  bool chunked = false;
  if (const auto te = req.Headers.find(kHeaderTransferEncoding); te != req.Headers.end()) {
    const auto values = std::move(te->second);
    req.Headers.erase(te);
    // HTTP/1.0 has no transfer codings: the header is dropped unread.
    if (req.ProtoMajor > 1 || (req.ProtoMajor == 1 && req.ProtoMinor >= 1)) {
      for (const auto& v : values) {
        const std::string coding = text::ToLower(text::Trim(v, kOptionalSpace));
        if (coding == "chunked") {
          chunked = true;
        } else if (coding != "identity") {
          return BadString("unsupported transfer encoding", v);
        }
      }
    }
  }
  if (chunked) {
    req.Headers.erase("Content-Length");
    return std::make_shared<ChunkedBody>(in);
  }
  const auto cl = req.Headers.find("Content-Length");
  if (cl == req.Headers.end() || cl->second.empty()) return std::make_shared<StringBody>("");
  std::optional<uint64_t> length;
  for (const auto& v : cl->second) {
    const auto n = ParseContentLength(v);
    if (!n) return Fail(n.error());
    // Differing lengths leave the framing undecidable.
    if (length && *length != *n) return BadString(kBadContentLength, text::Trim(v, kOptionalSpace));
    length = *n;
  }
  if (*length == 0) return std::make_shared<StringBody>("");
  return std::make_shared<LengthBody>(in, *length);
}

}  // namespace

Result<RequestTarget> ParseRequestTarget(std::string_view raw) {
  RequestTarget t;
  if (std::any_of(raw.begin(), raw.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f;
      })) {
    return Fail("net/url: invalid control character in URL");
  }
  if (raw.empty()) return Fail("empty url");
  t.Rendered = std::string(raw);
  if (raw == "*") {
    t.Path = "*";
    return t;
  }
  const auto split = SplitScheme(raw);
  if (!split) return Fail(split.error());
  t.Scheme = text::ToLower(split->first);
  std::string_view rest = split->second;
  if (!t.Scheme.empty()) t.Rendered = t.Scheme + ":" + std::string(rest);
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    t.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("/")) {
    // "scheme:opaque" has no path to match.
    if (!t.Scheme.empty()) return t;
    return Fail("invalid URI for request");
  }
  if (!t.Scheme.empty() && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    auto host = ParseAuthority(authority);
    if (!host) return Fail(host.error());
    t.Host = std::move(*host);
  }
  auto path = Unescape(rest, Part::kPath);
  if (!path) return Fail(path.error());
  t.Path = std::move(*path);
  return t;
}

Result<ParsedRequest> ReadRequest(const std::shared_ptr<BufferedReader>& in) {
  HeadBudget budget(kMaxHeadBytes);
  auto first = budget.Line(*in);
  if (!first) return Fail(first.error());
  const std::optional<std::string>& line = *first;
  if (!line) return Fail("EOF");
  ParsedRequest req;
  const size_t sp1 = line->find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : line->find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return BadString("malformed HTTP request", *line);
  req.Method = line->substr(0, sp1);
  req.Target = line->substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string version = line->substr(sp2 + 1);
  if (!text::IsToken(req.Method)) return BadString("invalid method", req.Method);
  if (!ParseVersion(version, req.ProtoMajor, req.ProtoMinor)) {
    return BadString("malformed HTTP version", version);
  }
  auto url = ParseRequestTarget(req.Target);
  if (!url) return Fail("parse " + req.Target + ": " + url.error().Text());
  req.Url = std::move(*url);

  auto headers = ReadHeaders(*in, budget);
  if (!headers) return Fail(headers.error());
  req.Headers = std::move(*headers);
  req.Headers.erase("Host");

  auto body = FrameBody(req, in);
  if (!body) return Fail(body.error());
  req.Body = std::move(*body);
  return req;
}

}  // namespace common::plugin::protocol::http
