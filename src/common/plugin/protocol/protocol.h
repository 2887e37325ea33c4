// The records in which a request and its answer pass between the agent and the
// plugin, and the interface of the transport that carries them. The records know
// nothing of the wire format; the transport in `http/` fills and writes them.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace common::plugin::protocol {

// The name of a header. Keys are compared exactly, letter case included.
using HeaderKey = std::string;
// An HTTP status code.
using ResponseStatus = int;

inline constexpr ResponseStatus kStatusOK = 200;

// The error of a stream that ends before what it announced: a request cut short, or a
// file that shrank while it was sent.
inline constexpr std::string_view kUnexpectedEOF = "unexpected EOF";

// Header keys the plugin and the agent exchange.
inline constexpr std::string_view kHeaderRequestID = "X-Request-Id";
inline constexpr std::string_view kHeaderTaskInput = "Torvane-Plugin-Task-Input";
inline constexpr std::string_view kHeaderErrorCode = "Torvane-Plugin-Error-Code";
inline constexpr std::string_view kHeaderContentType = "Content-Type";
inline constexpr std::string_view kHeaderTransferEncoding = "Transfer-Encoding";

// Returns the canonical form of a header key: the first letter and every letter after
// a hyphen in upper case, all other letters in lower case ("x-request-id" becomes
// "X-Request-Id"). A key holding a character that may not appear in a header name
// (or an empty key) is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

// Header values by key, each key with its values in order.
class Headers : public std::map<HeaderKey, std::vector<std::string>, std::less<>> {
 public:
  using map::map;

  // The first value under the key; empty when the key is absent or has no values.
  std::string GetKeyValue(std::string_view key) const;
  // All values under the key; nullopt when the key is absent.
  std::optional<std::vector<std::string>> GetKeyValues(std::string_view key) const;
  // Replaces whatever the key holds by the one value.
  void SetKeyValue(std::string_view key, std::string value);
  // Replaces whatever the key holds by the values.
  void SetKeyValues(std::string_view key, std::vector<std::string> values);
};

// A body: a stream of bytes read once, front to back.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to `size` bytes into `buffer` and returns how many were read; 0 only
  // at the end of the body. A failed read returns its error.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;
};

// A body held in memory.
class StringBody : public BodyReader {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buffer, size_t size) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Reads the body to its end, appending to `out`. On a read error, `out` keeps what
// was read before it and the error is returned.
Status ReadAll(BodyReader& body, std::string& out);

struct Route;
struct Request;
struct Response;

// What a route's handler returns: always a response; the error, when present, is
// reported beside it and the response is sent all the same.
struct RouteResult;

// A route's handler.
using HandleRoute = std::function<RouteResult(Request&)>;

// A registered path template and its handler. Owned by whoever registers it; the
// server and matched requests only refer to it.
struct Route {
  std::string Path;
  HandleRoute Handle;
};

// One request as the transport read it.
struct Request {
  // The target as sent: path, plus "?" and the query when it had one.
  std::string Path;
  // Request headers under their canonical keys; never holds "Host" or
  // "Transfer-Encoding".
  protocol::Headers Headers;
  // The body, read lazily from the request stream; empty when none was declared.
  // Null only for a request built without one.
  std::shared_ptr<BodyReader> Body;
  // Query parameters: the stdio transport leaves this empty.
  std::map<std::string, std::vector<std::string>> Params;
  // The route whose template matched the path; null when none did.
  const protocol::Route* Route = nullptr;
  // Values of the matched template's named segments; nullopt when no route matched.
  std::optional<std::map<std::string, std::string>> PathParams;
  // Empty as the transport builds it.
  std::string TransactionID;
};

// One answer.
struct Response {
  protocol::Headers Headers;
  // Read to its end when the response is sent; null for no body.
  std::shared_ptr<BodyReader> Body;
  ResponseStatus Status = kStatusOK;
  // Sent back as "X-Request-Id", replacing any value in `Headers`.
  std::string TransactionID;

  // Turns the response into a plain-text error answer with the status. With an
  // error: "Torvane-Plugin-Error-Code" holds its text, "Content-Type" is
  // "text/plain", and the body becomes the error's detailed form followed, when
  // there was a body, by "\nContent (Base64 Encoded):\n" and the old body in padded
  // Base64 (what could be read of it). Without an error only the status and an empty
  // "Torvane-Plugin-Error-Code" are set.
  void SetError(ResponseStatus status, const common::Status& err);
};

struct RouteResult {
  protocol::Response Response;
  common::Status Err;
};

// The forms the log shows for "%v" and "%+v" (the latter with the field names): the
// headers as "map[Key:[values] ...]", a body as "{...}" or "<nil>", the matched route
// by its path.
void FormatValue(std::string& out, const Headers& headers, Spec spec);
void FormatValue(std::string& out, const Request& req, Spec spec);
void FormatValue(std::string& out, const Response& res, Spec spec);

// A transport: receives a request, matches it to a route and sends the answer.
class Server {
 public:
  virtual ~Server() = default;
  // Reads one request. The request's `Route` and `PathParams` are set when a
  // registered template matched; a request matching none is returned all the same.
  // Fails with the request reader's error text.
  virtual Result<Request> ReceiveRequest() = 0;
  // Adds routes after those already registered; the first that matches wins. The
  // routes must outlive the server and every request it returns.
  virtual void RegisterRoutes(const std::vector<const Route*>& routes) = 0;
  // Writes the answer. Fails when reading its body or writing failed.
  virtual Status SendResponse(Response& response) = 0;
  // Sets the streams requests are read from and answers written to. Both must
  // outlive the server and every request it returns.
  virtual void SetReqRespStream(std::istream& in, std::ostream& out) = 0;
};

}  // namespace common::plugin::protocol
