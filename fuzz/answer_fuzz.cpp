// The file server's answer as the uploader meets it: the raw answer (status line,
// header lines, an empty line, the body) is read line by line and piece by piece as
// the HTTPS clients read it, a gzip body is decoded, a redirect's Location is resolved
// against the request's URL, and the uploader turns the answer into its result.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/https_client.h"
#include "platform/url.h"
#include "upload/https/upload.h"

namespace {

constexpr std::string_view kUrl = "https://files.example:8443/upload/dir?x=1";

std::string& Archive() {
  static std::string path;
  return path;
}

// The answer as the clients would hand it to the uploader; none when they would fail.
common::Result<platform::HttpsResponse> ReadAnswer(std::string_view raw) {
  platform::HttpsResponse res;
  const size_t end = raw.find("\r\n\r\n");
  std::string_view head = raw.substr(0, end);
  const std::string_view body = end == std::string_view::npos ? std::string_view() : raw.substr(end + 4);
  while (!head.empty()) {
    const size_t eol = head.find("\r\n");
    platform::ReadAnswerHeadLine(head.substr(0, eol), res);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  }
  const size_t digits = res.status.find_first_not_of("0123456789");
  res.statusCode = std::atoi(res.status.substr(0, std::min<size_t>(digits, 3)).c_str());
  for (size_t at = 0; at < body.size(); at += 7) {
    if (!platform::AppendAnswerBody(res, body.substr(at, 7))) return common::Fail(platform::AnswerTooLargeText());
  }
  for (const auto& [name, value] : res.headers) {
    if (name == "Content-Encoding" && value == "gzip" && !res.body.empty()) {
      auto decoded = platform::GunzipAnswer(res.body);
      if (!decoded) return common::Fail(decoded.error());
      res.body = std::move(*decoded);
    }
    if (name == "Location") {
      const std::string next = platform::ResolveReference(kUrl, value);
      (void)platform::UrlScheme(next);
      (void)platform::UrlEndpoint(next);
      (void)platform::RequestTarget(next);
    }
  }
  return res;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  char folder[] = "/tmp/velo-answer-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  Archive() = std::string(folder) + "/AgentFile.tar.gz";
  std::atexit([] {
    std::remove(Archive().c_str());
    rmdir(Archive().substr(0, Archive().rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto answer = ReadAnswer(fuzz::Text(data, size));
  std::FILE* f = std::fopen(Archive().c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fputs("archive", f);
  std::fclose(f);
  upload::https::doRequest = [&answer](platform::HttpsRequest&) { return answer; };
  const auto location = upload::https::Impl().Upload(Archive(), std::string(kUrl), {"X-Request-Id", "t", "r", "d"});
  // Whatever the answer, the archive is gone afterwards.
  fuzz::Require(access(Archive().c_str(), F_OK) != 0);
  // Only a 200 answer that the exchange delivered is a success.
  fuzz::Require(!location || (answer && answer->statusCode == 200));
  return 0;
}
