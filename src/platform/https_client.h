// The HTTPS exchange behind the uploader's send operation: one request, one answer,
// on a client made for that call alone.
//
// Contract on every system: HTTP/1.1 only, never a proxy, one overall limit of 60 s
// for the whole exchange (connection, handshake, body, redirects, answer), redirects
// followed up to 10 in a row (a 307 or 308 resends the body, 301, 302 and 303 turn the
// POST into a GET), the server's certificate verified against the system's roots and
// the URL's host. Both refuse TLS older than 1.2: libcurl whatever the system's OpenSSL
// settings allow; WinHTTP by asking the session for TLS 1.2 and 1.3, or 1.2 alone where
// the system does not know 1.3 (its own choice on Windows 7 and 8 is SSL 3 and TLS 1.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace platform {

// A request body read from the start as the exchange needs it. Its size is known
// before anything is sent, so the request carries an exact Content-Length.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Total number of bytes that Read hands out from the start to the end.
  virtual std::uint64_t Size() const = 0;
  // Fills up to `size` bytes at `out`; returns the count, 0 at the end, or an error.
  virtual common::Result<std::size_t> Read(char* out, std::size_t size) = 0;
  // Starts again from the first byte (a redirect that repeats the body).
  virtual common::Status Rewind() = 0;
};

// One request header as it goes on the wire, name first.
using HeaderField = std::pair<std::string, std::string>;

// A POST request.
struct HttpsRequest {
  std::string url;
  // Sent in this order after the client's host, user agent and accepted encodings, and
  // before the body's content length. An empty value is sent as an empty value: libcurl
  // writes "Name:", WinHTTP, which writes every header as "Name: value", "Name: ".
  std::vector<HeaderField> headers;
  BodySource* body = nullptr;  // not owned; may be null for an empty body
  // Told, on the caller's thread, that a call of the system's client ignored the
  // exchange's cancellation (time limit or head limit) and was left behind still
  // running: `what` says so. The exchange then fails with the cancellation's cause as
  // usual; the body is no longer read.
  std::function<void(const std::string& what)> onAbandoned = {};
};

struct HttpsResponse {
  int statusCode = 0;
  // Status code and reason phrase of the final status line, e.g. "201 Created".
  std::string status;
  std::vector<HeaderField> headers;
  // The whole answer body, decoded when the server compressed it.
  std::string body;
};

// The detailed form lists the fields by name, the short form their values.
void FormatValue(std::string& out, const HttpsResponse& response, common::Spec spec);

// The overall time limit of one exchange.
inline constexpr long kExchangeTimeoutMs = 60'000;
// How many redirects in a row are followed before the exchange fails.
inline constexpr long kMaxRedirects = 10;

// The most answer body an exchange reads, after decoding: the file server answers with
// a small JSON object (well under 1 KiB), so this is far above any real answer and
// keeps an endless or inflating body from filling memory.
inline constexpr std::size_t kMaxAnswerBody = std::size_t{1} << 20;
// The cause of an exchange that met a longer body; the exchange fails with it.
std::string AnswerTooLargeText();

// The most an answer's head (status line, header lines and the empty line after them)
// may hold: past it the exchange fails, however the server goes on. File servers send
// well under 4 KiB; Windows' own default cap is the same figure.
inline constexpr std::size_t kMaxAnswerHead = std::size_t{64} << 10;
// The cause of an exchange that met a longer head.
std::string AnswerHeadTooLargeText();

// The user agent both clients send.
inline constexpr std::string_view kUserAgent = "velo-dray-plugin/1.1";

// The whole text of a failed exchange with url: "Post \"<url>\": " and the cause.
std::string ExchangeFailure(const std::string& url, std::string_view cause);

// The failure of a URL whose scheme (lower case, empty when it has none) is neither
// http nor https.
std::string UnsupportedScheme(const std::string& url, std::string_view scheme);

// The failure of a request whose header name or value could break the head (a line
// break or NUL, an empty name, a colon in the name); Ok() when every header is sound.
// Task fields reach the headers, so this is checked before anything is sent.
common::Status HeaderFault(const HttpsRequest& req);

// Adds a piece of the answer body; false, with nothing added, when the body would grow
// past kMaxAnswerBody.
bool AppendAnswerBody(HttpsResponse& res, std::string_view piece);

// Reads one line of an answer head (its line end may still be on it): a status line
// ("HTTP/1.1 201 Created") starts the next answer, so it drops what an earlier answer
// left and takes everything after the version as the status; any other line with a
// colon is a header, split at its first colon, both sides trimmed.
void ReadAnswerHeadLine(std::string_view line, HttpsResponse& res);

// Decodes a gzip answer body within kMaxAnswerBody; fails with the decoder's cause.
common::Result<std::string> GunzipAnswer(std::string_view in);

// Sends the request and returns the final answer. Fails, with a text that names the
// URL and the cause, when the URL's scheme is not http or https, a header
// holds a line break, the connection, handshake, transfer, time limit or redirect
// limit fails, or the answer's head passes kMaxAnswerHead or its body kMaxAnswerBody;
// a failure of the body source is passed up as it is. Returns within the time limit
// and a few seconds even when a call of the system's client does not (onAbandoned).
common::Result<HttpsResponse> SendHttps(HttpsRequest& request);

}  // namespace platform
