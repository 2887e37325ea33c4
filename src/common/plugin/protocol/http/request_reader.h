// The HTTP/1.x request reader: request line, header block and body framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "common/plugin/protocol/http/buffered_reader.h"
#include "common/plugin/protocol/protocol.h"

namespace common::plugin::protocol::http {

// Limits on what one request may hold, far above what the agent sends (a head of a few
// hundred bytes, a task of a few KiB), so that endless input ends in the reader's own
// error instead of filling memory:
//   the head (request line, header lines, their line ends)   1 MiB
//   one line of it (a task in its header: about 48 KiB of JSON)  64 KiB
//   the body, which carries the task when no header does      4 MiB
inline constexpr size_t kMaxHeadBytes = size_t{1} << 20;
inline constexpr size_t kMaxHeaderLine = size_t{64} << 10;
inline constexpr uint64_t kMaxBodyBytes = uint64_t{4} << 20;

inline constexpr std::string_view kErrHeadTooLarge = "request head too large";
inline constexpr std::string_view kErrHeaderLineTooLong = "header line too long";
inline constexpr std::string_view kErrBodyTooLarge = "request body too large";

// A request target parsed as a request URI: origin form ("/path?query"), absolute
// form ("scheme://host/path?query"), an opaque "scheme:rest" or "*".
struct RequestTarget {
  std::string Scheme;  // lower case; empty for the origin form
  std::string Host;    // percent-decoded
  std::string Path;    // percent-decoded, the text routes are matched against
  std::string RawQuery;
  std::string Rendered;  // the target as text: what a request's Path shows
};

// Parses a request target. Fails with the URL parser's reason alone (for example
// "invalid URI for request"); the request reader puts "parse <target>: " before it.
Result<RequestTarget> ParseRequestTarget(std::string_view raw);

// One request head as read, with its body still on the stream.
struct ParsedRequest {
  std::string Method;
  std::string Target;  // as sent
  int ProtoMajor = 0;
  int ProtoMinor = 0;
  RequestTarget Url;
  protocol::Headers Headers;  // canonical keys; no "Host", no "Transfer-Encoding"
  // Reads the body from `in` on demand: chunked, by Content-Length, or empty.
  std::shared_ptr<BodyReader> Body;
};

// Reads one request head from `in`. The body reader keeps `in` alive.
// Errors, by what the stream holds:
//   nothing at all                        "EOF"
//   a head cut off before its empty line  "unexpected EOF"
//   a request line without two spaces     malformed HTTP request "<line>"
//   a method that is not a token          invalid method "<method>"
//   a version not HTTP/x.y                malformed HTTP version "<version>"
//   a target that is no request URI       parse <target>: <reason>
//   a bad header line                     malformed MIME header line: <line>
//   a Content-Length not a number         bad Content-Length "<value>"
//   an HTTP/1.1 Transfer-Encoding other than chunked or identity
//                                         unsupported transfer encoding "<value>"
//   a line of the head over kMaxHeaderLine   header line too long
//   a head over kMaxHeadBytes             request head too large
// The body reader fails with "request body too large" for a body over kMaxBodyBytes
// (a declared length before its first byte, a chunked body at the chunk that passes
// the limit), and the chunked body with "header line too long" for a chunk-size line
// of 4 KiB or more.
Result<ParsedRequest> ReadRequest(const std::shared_ptr<BufferedReader>& in);

}  // namespace common::plugin::protocol::http
