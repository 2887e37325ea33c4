/*
 * Checks route templates one at a time, without a router around them. One table holds templates
 * that must be refused when they are built, the other pairs accepted templates with a path and the
 * exact values expected, or nullopt for no match. Together they pin the syntax rules, the
 * whole-path rule and the size limits.
 */
#include "common/plugin/protocol/http/router.h"

#include <gtest/gtest.h>

#include <string>

namespace common::plugin::protocol::http {
namespace {

TEST(PathTemplate, InvalidTemplatesNeverMatch) {
  const std::string invalid[] = {
      "upload",
      "{id}",
      "/a/{id",
      "/a/id}",
      "/a/{}",
      "/a/{:[0-9]+}",
      "/a/{id:}",
      "/a/{id:[}",
      "/a/{id:(x)}",
      "/a/{x}/{x}",
      "/a/{id:[0-9]{2}",
      // Numbers the expression compiler would overflow on (and larger than any count
      // a path piece could need).
      "/a/{id:x{9,41111111111111111111}}",
      "/a/{id:x{41111111111}}",
      "/a/{id:x\\99999999999}",
      "/a/{id:x{1234567}}",
  };
  for (const auto& t : invalid) {
    const PathTemplate tmpl(t);
    EXPECT_FALSE(tmpl.Valid()) << t;
    // Matching a template against its own text is the hardest check: "upload" equals the path
    // "upload" letter for letter and still must not match.
    EXPECT_FALSE(tmpl.Match(t).has_value()) << t;
  }
}

TEST(PathTemplate, MatchesTheWholePath) {
  struct Case {
    std::string tmpl;
    std::string path;
    std::optional<std::map<std::string, std::string>> values;
  };
  // In "/f/{name}.{ext}" the longest candidate that leaves a "." and one more character wins, so
  // "a.b.c" splits into "a.b" and "c". The last path has 4097 digits: the full piece is over the
  // limit, and a shorter one leaves digits unmatched.
  const Case cases[] = {
      {"/commandUpload", "/commandUpload", std::map<std::string, std::string>{}},
      {"/commandUpload", "/commandUpload/", std::nullopt},
      {"/commandUpload", "/commandUploadX", std::nullopt},
      {"/a.b", "/aXb", std::nullopt},
      {"/a//b", "/a/b", std::nullopt},
      {"", "", std::map<std::string, std::string>{}},
      {"/f/{name}.{ext}", "/f/a.b.c", std::map<std::string, std::string>{{"name", "a.b"}, {"ext", "c"}}},
      {"/f/{name}/x", "/f//x", std::nullopt},
      {"/p/{rest:.*}", "/p/a/b/c", std::map<std::string, std::string>{{"rest", "a/b/c"}}},
      {"/p/{rest:.*}", "/p/", std::map<std::string, std::string>{{"rest", ""}}},
      {"/n/{id:[0-9]{2,3}}", "/n/123", std::map<std::string, std::string>{{"id", "123"}}},
      {"/n/{id:[0-9]{2,3}}", "/n/1234", std::nullopt},
      {"/n/{id:(?:a|b)+}", "/n/abba", std::map<std::string, std::string>{{"id", "abba"}}},
      {"/n/{id:[0-9]{1,1000}}", "/n/1234567", std::map<std::string, std::string>{{"id", "1234567"}}},
      {"/n/{id:1234567890}", "/n/1234567890", std::map<std::string, std::string>{{"id", "1234567890"}}},
      {"/n/{id:[0-9]+}", std::string("/n/") + std::string(kMaxPatternPiece + 1, '1'), std::nullopt},
  };
  for (const auto& c : cases) {
    const PathTemplate tmpl(c.tmpl);
    EXPECT_TRUE(tmpl.Valid()) << c.tmpl;
    EXPECT_EQ(tmpl.Match(c.path), c.values) << c.tmpl << " " << c.path.substr(0, 40);
  }
}

}  // namespace
}  // namespace common::plugin::protocol::http
