// The HTTPS exchange on POSIX systems: libcurl over OpenSSL, one easy handle per call.
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/https_client.h"

namespace platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

constexpr long kUploadBufferSize = 512L * 1024;

// What the callbacks share during one exchange.
struct Exchange {
  BodySource* body = nullptr;
  std::optional<common::Error> bodyError;
  bool answerTooLarge = false;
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
  if (auto err = ex->body->Rewind()) {
    ex->bodyError = *err;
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
// starts the headers of the next answer, so only the final answer's are kept.
size_t readHeaderLine(char* data, size_t size, size_t count, void* user) {
  ReadAnswerHeadLine(std::string_view(data, size * count), static_cast<Exchange*>(user)->response);
  return size * count;
}

// The scheme of the URL in lower case; empty when the URL has none or does not parse.
std::string schemeOf(const std::string& url) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return "";
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return "";
  std::string out(scheme);
  curl_free(scheme);
  return out;
}

bool allSet(std::initializer_list<CURLcode> results) {
  for (const CURLcode r : results) {
    if (r != CURLE_OK) return false;
  }
  return true;
}

}  // namespace

common::Result<HttpsResponse> SendHttps(HttpsRequest& req) {
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK) return common::Fail(ExchangeFailure(req.url, curl_easy_strerror(globalInit)));

  const std::string scheme = schemeOf(req.url);
  if (scheme != "https" && scheme != "http") {
    return common::Fail(UnsupportedScheme(req.url, scheme));
  }
  if (const auto fault = HeaderFault(req)) return common::Fail(*fault);

  HeaderList headers;
  auto append = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : req.headers) {
    // "Name:" alone would drop the header; "Name;" sends it with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return common::Fail(ExchangeFailure(req.url, "out of memory"));
    }
  }
  // Without these curl adds "Accept: */*" and announces larger bodies with
  // "Expect: 100-continue"; the request carries only the client's usual headers.
  if (!append("Accept:") || !append("Expect:")) return common::Fail(ExchangeFailure(req.url, "out of memory"));

  Easy easy(curl_easy_init());
  if (!easy) return common::Fail(ExchangeFailure(req.url, "cannot create a client"));
  CURL* c = easy.get();

  Exchange ex;
  ex.body = req.body;
  char errorText[CURL_ERROR_SIZE] = {};

  const curl_off_t size = req.body ? static_cast<curl_off_t>(req.body->Size()) : 0;
  const bool ok = allSet({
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
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()),
  });
  if (!ok) return common::Fail(ExchangeFailure(req.url, "the client refused an option"));

  // A body that fails to read or rewind was never fully sent; a fresh one seeks to 0.
  if (req.body) {
    if (auto err = req.body->Rewind()) return common::Fail(*err);
  }
  const CURLcode result = curl_easy_perform(c);
  if (ex.bodyError) return common::Fail(*ex.bodyError);
  if (ex.answerTooLarge) return common::Fail(ExchangeFailure(req.url, AnswerTooLargeText()));
  if (result != CURLE_OK) {
    return common::Fail(ExchangeFailure(req.url, errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  ex.response.statusCode = static_cast<int>(code);
  return std::move(ex.response);
}

}  // namespace platform
