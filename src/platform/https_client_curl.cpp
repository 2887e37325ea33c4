// The HTTPS exchange on POSIX systems: libcurl over OpenSSL, one easy handle per call.
#include <curl/curl.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/https_client.h"
#include "platform/https_client_system.h"
#include "platform/scoped_handle.h"

namespace platform {
namespace {

// Traits for the owner of one kind of libcurl object, freed by `free`.
template <typename T, void (*free)(T*)>
struct CurlTraits {
  using Handle = T*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle h) {
    free(h);
    return 0;
  }
};
using Easy = ScopedHandle<CurlTraits<CURL, curl_easy_cleanup>>;
using HeaderList = ScopedHandle<CurlTraits<curl_slist, curl_slist_free_all>>;
using Url = ScopedHandle<CurlTraits<CURLU, curl_url_cleanup>>;
// A text that libcurl allocated for its caller.
void freeText(char* text) { curl_free(text); }
using Text = ScopedHandle<CurlTraits<char, freeText>>;

constexpr long kUploadBufferSize = 512L * 1024;

// What the callbacks share during one exchange.
struct Exchange {
  BodySource* body = nullptr;
  std::optional<common::Error> bodyError;
  bool answerTooLarge = false;
  // The bytes of the current answer's head so far, and whether one passed kMaxAnswerHead.
  std::size_t headBytes = 0;
  bool headTooLarge = false;
  HttpsResponse response;
};

size_t readBody(char* out, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  auto n = ex->body->Read(out, size * count);
  if (!n) {
    ex->bodyError = n.error();
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

int seekBody(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  // curl only ever asks to go back to the start, when it resends the body.
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (auto err = ex->body->Rewind(); !err.ok()) {
    ex->bodyError = err.error();
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// Keeps the body within kMaxAnswerBody; past it, the 0 returned makes curl end the
// exchange at once, so an endless body is never waited for.
size_t writeAnswer(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (!AppendAnswerBody(ex->response, std::string_view(data, size * count))) {
    ex->answerTooLarge = true;
    return 0;
  }
  return size * count;
}

// Called once per header line of every answer, redirects included; a status line
// starts the headers of the next answer, so only the final answer's are kept. Past
// kMaxAnswerHead the 0 returned makes curl end the exchange at once.
size_t readHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) ex->headBytes = 0;
  ex->headBytes += line.size();
  if (ex->headBytes > kMaxAnswerHead) {
    ex->headTooLarge = true;
    return 0;
  }
  ReadAnswerHeadLine(line, ex->response);
  return line.size();
}

bool allSet(std::initializer_list<CURLcode> results) {
  for (const CURLcode r : results) {
    if (r != CURLE_OK) return false;
  }
  return true;
}

// The caller's header lines, in order, without the two that curl would add itself.
std::optional<HeaderList> headerList(const HttpsRequest& req) {
  HeaderList headers;
  auto append = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.Get(), line.c_str());
    if (next == nullptr) return false;
    // The list grew in place: its new head takes over the same list.
    (void)headers.Release();
    headers.Reset(next);
    return true;
  };
  for (const auto& [name, value] : req.headers) {
    // "Name:" alone would drop the header; "Name;" sends it with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
  }
  // Without these curl adds "Accept: */*" and announces larger bodies with
  // "Expect: 100-continue"; the request carries only the client's usual headers.
  if (!append("Accept:") || !append("Expect:")) return std::nullopt;
  return headers;
}

// Sets up the easy handle for the exchange: the contract's limits and checks, the body
// and the callbacks that fill ex.
bool setOptions(CURL* c, const HttpsRequest& req, curl_slist* headers, Exchange& ex, char* errorText) {
  const curl_off_t size = req.body ? static_cast<curl_off_t>(req.body->Size()) : 0;
  return allSet({
      curl_easy_setopt(c, CURLOPT_URL, req.url.c_str()),
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText),
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
      curl_easy_setopt(c, CURLOPT_PROXY, ""),
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*"),
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kExchangeTimeoutMs),
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects),
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L),
      // The same floor as the Windows client, whatever the system's OpenSSL settings allow.
      curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
      curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L),
      curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()),
      curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip"),
      curl_easy_setopt(c, CURLOPT_POST, 1L),
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size),
      // Larger reads mean fewer, fuller TLS records for a big archive.
      curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize),
      curl_easy_setopt(c, CURLOPT_READFUNCTION, &readBody),
      curl_easy_setopt(c, CURLOPT_READDATA, &ex),
      curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &seekBody),
      curl_easy_setopt(c, CURLOPT_SEEKDATA, &ex),
      curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &readHeaderLine),
      curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex),
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeAnswer),
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex),
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers),
  });
}

}  // namespace

std::string ClientUrlScheme(const std::string& url) {
  const Url u(curl_url());
  if (!u.Valid() || curl_url_set(u.Get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return "";
  }
  char* got = nullptr;
  const CURLUcode rc = curl_url_get(u.Get(), CURLUPART_SCHEME, &got, 0);
  const Text scheme(got);
  if (rc != CURLUE_OK) return "";
  return std::string(scheme.Get());
}

common::Result<HttpsResponse> SendChecked(HttpsRequest& req) {
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK) return common::Fail(ExchangeFailure(req.url, curl_easy_strerror(globalInit)));
  const std::optional<HeaderList> headers = headerList(req);
  if (!headers) return common::Fail(ExchangeFailure(req.url, "out of memory"));
  const Easy easy(curl_easy_init());
  if (!easy.Valid()) return common::Fail(ExchangeFailure(req.url, "cannot create a client"));

  Exchange ex;
  ex.body = req.body;
  char errorText[CURL_ERROR_SIZE] = {};
  if (!setOptions(easy.Get(), req, headers->Get(), ex, errorText)) {
    return common::Fail(ExchangeFailure(req.url, "the client refused an option"));
  }
  // A body that fails to read or rewind was never fully sent; a fresh one seeks to 0.
  if (req.body) {
    if (auto err = req.body->Rewind(); !err.ok()) return common::Fail(err.error());
  }
  const CURLcode result = curl_easy_perform(easy.Get());
  if (ex.bodyError) return common::Fail(*ex.bodyError);
  if (ex.answerTooLarge) return common::Fail(ExchangeFailure(req.url, AnswerTooLargeText()));
  if (ex.headTooLarge) return common::Fail(ExchangeFailure(req.url, AnswerHeadTooLargeText()));
  if (result != CURLE_OK) {
    return common::Fail(ExchangeFailure(req.url, errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
  }
  long code = 0;
  curl_easy_getinfo(easy.Get(), CURLINFO_RESPONSE_CODE, &code);
  ex.response.statusCode = static_cast<int>(code);
  return std::move(ex.response);
}

}  // namespace platform
