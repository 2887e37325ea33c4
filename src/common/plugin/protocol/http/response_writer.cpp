#include "common/plugin/protocol/http/response_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/plugin/protocol/http/sniff.h"
#include "base/text/text.h"

namespace common::plugin::protocol::http {

namespace {

struct Reason {
  ResponseStatus status;
  std::string_view text;
};

constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

constexpr std::string_view kExcluded[] = {"Content-Length", kHeaderTransferEncoding, "Trailer"};

// Splits at commas, trims blanks and ignores letter case: in "keep-alive, Close" the second item
// trims to "Close" and matches "close".
bool HasToken(std::string_view list, std::string_view token) {
  size_t pos = 0;
  // The inclusive bound gives an empty list one empty item; the last item moves pos to size + 1,
  // which ends the loop.
  while (pos <= list.size()) {
    const size_t comma = std::min(list.find(',', pos), list.size());
    std::string_view item = list.substr(pos, comma - pos);
    const size_t b = item.find_first_not_of(" \t");
    item = b == std::string_view::npos ? std::string_view{} : item.substr(b, item.find_last_not_of(" \t") - b + 1);
    if (text::EqualFold(item, token)) return true;
    pos = comma + 1;
  }
  return false;
}

// Replaces line breaks before trimming, so one at either end disappears too: " one\r\ntwo\n"
// becomes "one  two". A break left in place would start a new header line or end the head.
std::string CleanValue(std::string value) {
  std::replace(value.begin(), value.end(), '\r', ' ');
  std::replace(value.begin(), value.end(), '\n', ' ');
  const size_t b = value.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return value.substr(b, value.find_last_not_of(" \t") - b + 1);
}

std::string StatusLine(ResponseStatus status) {
  std::string code = std::to_string(status);
  // Pads to the three digits of a status code: 7 becomes 007.
  if (status >= 0 && code.size() < 3) code.insert(0, 3 - code.size(), '0');
  return "HTTP/1.1 " + code + " " + ReasonPhrase(status) + "\r\n";
}

}  // namespace

std::string ReasonPhrase(ResponseStatus status) {
  for (const auto& r : kReasons) {
    if (r.status == status) return std::string(r.text);
  }
  return "status code " + std::to_string(status);
}

Status responseSerializeRaw(Response& response, std::ostream& out) {
  Headers headers = response.Headers;
  headers.SetKeyValue(kHeaderRequestID, response.TransactionID);
  ResponseStatus status = kStatusOK;
  // Headers are fixed once the status is known, or for a 200 once the first block of
  // the body is in; later changes are not sent.
  std::optional<Headers> frozen;
  if (response.Status != kStatusOK) {
    status = response.Status;
    frozen = headers;
  }

  std::string body;
  if (response.Body) {
    char block[32 * 1024];
    for (;;) {
      const auto n = response.Body->Read(block, sizeof block);
      if (!n) return n.error();
      if (*n == 0) break;
      if (!frozen) {
        const auto te = headers.find(kHeaderTransferEncoding);
        const bool has_te = te != headers.end() && !te->second.empty() && !te->second.front().empty();
        if (!headers.contains(kHeaderContentType) && !has_te) {
          headers.SetKeyValue(kHeaderContentType, DetectContentType(std::string_view(block, *n)));
        }
        frozen = headers;
      }
      body.append(block, *n);
    }
  }
  const Headers& sent = frozen ? *frozen : headers;

  std::string head = StatusLine(status);
  const auto conn = sent.find("Connection");
  const bool has_close = conn != sent.end() && std::any_of(conn->second.begin(), conn->second.end(),
                                                           [](const std::string& v) { return HasToken(v, "close"); });
  if (!has_close) head += "Connection: close\r\n";
  // std::map keeps the keys in byte order.
  for (const auto& [key, values] : sent) {
    if (std::find(std::begin(kExcluded), std::end(kExcluded), key) != std::end(kExcluded)) continue;
    for (const auto& v : values) {
      head += key;
      head += ": ";
      head += CleanValue(v);
      head += "\r\n";
    }
  }
  head += "\r\n";

  if (!out.write(head.data(), static_cast<std::streamsize>(head.size()))) {
    return Error("write response head failed");
  }
  if (!out.write(body.data(), static_cast<std::streamsize>(body.size())) || !out.flush()) {
    return Error("write response body failed");
  }
  return common::Ok();
}

}  // namespace common::plugin::protocol::http
