// The route template matcher: request paths of any length against the kinds of
// template the plugin registers, and template text of any form against short paths.
// Input: the text before the first line feed is a template, the rest a path; an input
// without a line feed is a path alone.
#include <string>
#include <vector>

#include "common/plugin/protocol/http/router.h"
#include "fuzz/fuzz_support.h"

namespace http = common::plugin::protocol::http;

namespace {

// A fuzzed template may hold any expression; against a long path a backtracking
// expression such as (?:a|a)* takes time exponential in the path. Templates come
// from the configuration file, not from the request, so they meet short paths here.
constexpr size_t kPathForFuzzedTemplate = 24;

const http::PathRouter& Router() {
  static const http::PathRouter router = [] {
    http::PathRouter r;
    for (const char* t :
         {"/commandUpload", "/p/{x:[a-z]+}/{y}", "/{a}/{b}", "/files/{name:.*\\.log}", "/{id:[0-9]{2,4}}x"}) {
      r.Add(t);
    }
    return r;
  }();
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const size_t nl = input.find('\n');
  if (nl == std::string_view::npos) {
    if (const auto match = Router().Find(input)) {
      // Named segments never hold a slash unless their expression allows one.
      if (match->entry == 2) {
        for (const auto& [name, value] : match->values) fuzz::Require(value.find('/') == std::string::npos);
      }
    }
    return 0;
  }
  const http::PathTemplate tmpl(input.substr(0, nl));
  const std::string_view path = input.substr(nl + 1, kPathForFuzzedTemplate);
  const auto values = tmpl.Match(path);
  fuzz::Require(tmpl.Valid() || !values);
  return 0;
}
