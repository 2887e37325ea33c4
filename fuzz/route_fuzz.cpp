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

bool IsQuantifierAt(std::string_view t, size_t i) {
  const char c = t[i];
  return c == '*' || c == '+' || c == '?' || (c == '{' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9');
}

// A repetition of a repetition ("a**", "(?:a*)*") makes the backtracking engine take
// time exponential in the path, even a short one. Templates are the configuration's,
// written by whoever installs the agent, not the request's, so such expressions are
// left out here instead of being reported as slow inputs. Conservative: any
// quantified group and any quantifier after a quantifier (a lazy "?" aside).
bool RepeatsARepetition(std::string_view t) {
  for (size_t i = 1; i < t.size(); ++i) {
    if (!IsQuantifierAt(t, i)) continue;
    const char before = t[i - 1];
    if (before == ')') return true;
    if ((before == '*' || before == '+' || before == '}') && t[i] != '?') return true;
    // After "?" only a second "?" may follow, making a lone optional lazy ("a??").
    if (before == '?') {
      const bool lazyOptional =
          t[i] == '?' && i >= 2 &&
          !(t[i - 2] == '*' || t[i - 2] == '+' || t[i - 2] == '}' || t[i - 2] == '?' || t[i - 2] == '(');
      if (!lazyOptional) return true;
    }
  }
  return false;
}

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
  if (RepeatsARepetition(input.substr(0, nl))) return 0;
  const http::PathTemplate tmpl(input.substr(0, nl));
  const std::string_view path = input.substr(nl + 1, kPathForFuzzedTemplate);
  const auto values = tmpl.Match(path);
  fuzz::Require(tmpl.Valid() || !values);
  return 0;
}
