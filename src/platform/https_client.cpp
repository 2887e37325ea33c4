#include "platform/https_client.h"

#include <zlib.h>

#include <vector>

#include "base/format/format.h"
#include "base/text/text.h"
#include "platform/https_client_system.h"
#include "platform/scoped_handle.h"

namespace platform {

namespace {

constexpr std::size_t kInflateChunk = 64 * 1024;

// An answer's head line loses its line end and spaces; only spaces lead.
std::string_view trimLine(std::string_view s) { return common::text::Trim(s, " ", "\r\n "); }

// An inflate stream, ended with its owner.
struct InflateTraits {
  using Handle = z_stream*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle z) { return inflateEnd(z) == Z_OK ? 0 : 1; }
};

}  // namespace

std::string AnswerTooLargeText() {
  return "the answer body is larger than " + std::to_string(kMaxAnswerBody) + " bytes";
}

std::string AnswerHeadTooLargeText() {
  return "the answer's head is larger than " + std::to_string(kMaxAnswerHead) + " bytes";
}

std::string ExchangeFailure(const std::string& url, std::string_view cause) {
  return "Post \"" + url + "\": " + std::string(cause);
}

std::string UnsupportedScheme(const std::string& url, std::string_view scheme) {
  return ExchangeFailure(url, "unsupported protocol scheme \"" + std::string(scheme) + "\"");
}

common::Status HeaderFault(const HttpsRequest& req) {
  const auto hasLineBreak = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  for (const auto& [name, value] : req.headers) {
    if (hasLineBreak(name) || name.empty() || name.find(':') != std::string::npos) {
      return common::Error(ExchangeFailure(req.url, "invalid header field name \"" + name + "\""));
    }
    if (hasLineBreak(value)) {
      return common::Error(ExchangeFailure(req.url, "invalid header field value for \"" + name + "\""));
    }
  }
  return common::Ok();
}

bool AppendAnswerBody(HttpsResponse& res, std::string_view piece) {
  // The first test keeps the subtraction from wrapping below zero. With 1048570 bytes held, 6 more
  // fit and 7 are refused.
  if (res.body.size() > kMaxAnswerBody || piece.size() > kMaxAnswerBody - res.body.size()) return false;
  res.body.append(piece);
  return true;
}

void ReadAnswerHeadLine(std::string_view raw, HttpsResponse& res) {
  const std::string_view line = trimLine(raw);
  if (line.starts_with("HTTP/")) {
    res.headers.clear();
    res.body.clear();
    const auto space = line.find(' ');
    // A status line without a space leaves the status empty. The numeric statusCode is not set
    // here.
    res.status = space == std::string_view::npos ? "" : std::string(trimLine(line.substr(space + 1)));
    return;
  }
  const auto colon = line.find(':');
  // The empty line that ends a head has no colon and is passed over here.
  if (colon == std::string_view::npos) return;
  res.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimLine(line.substr(colon + 1))));
}

common::Result<std::string> GunzipAnswer(std::string_view in) {
  auto fail = [](const z_stream& z) {
    return common::Fail(std::string("Error while processing content unencoding: ") +
                        (z.msg ? z.msg : "unexpected end of data"));
  };
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail(z);
  // Made only once inflateInit2 has succeeded, so every later return frees the stream's state.
  const ScopedHandle<InflateTraits> end(&z);
  // zlib takes at most 4 GiB per call; an answer body is far smaller (kMaxAnswerBody).
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  HttpsResponse out;
  std::vector<char> buf(kInflateChunk);
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    // The output is stored before rc is looked at, because the call that ends the stream can also
    // deliver its last bytes.
    if (!AppendAnswerBody(out, std::string_view(buf.data(), buf.size() - z.avail_out))) {
      return common::Fail(AnswerTooLargeText());
    }
    if (rc == Z_STREAM_END) return std::move(out.body);
    // Input used up with room left in the buffer means the stream was cut short. A full buffer may
    // leave output pending, so the loop goes on.
    if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) return fail(z);
  }
}

void FormatValue(std::string& out, const HttpsResponse& response, common::Spec spec) {
  std::string headers;
  for (const auto& [name, value] : response.headers) {
    if (!headers.empty()) headers += ' ';
    headers += name + ":" + value;
  }
  common::format::RecordWriter w(out, spec);
  // ContentLength is the size of the body held, not the value of a header.
  w.Field("Status", response.status)
      .Field("StatusCode", response.statusCode)
      .Field("Header", "[" + headers + "]")
      .Field("ContentLength", response.body.size());
}

common::Result<HttpsResponse> SendHttps(HttpsRequest& req) {
  const std::string scheme = ClientUrlScheme(req.url);
  if (scheme != "https" && scheme != "http") return common::Fail(UnsupportedScheme(req.url, scheme));
  if (const auto fault = HeaderFault(req); !fault.ok()) return common::Fail(fault.error());
  return SendChecked(req);
}

}  // namespace platform
