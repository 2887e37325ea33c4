#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(UrlScheme, LowerCaseSchemeOnlyBeforeColonSlash) {
  struct Case {
    std::string url;
    std::string scheme;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443/up", "https"},
      {"HTTP://host/", "http"},
      {"hTTpS:/host/", "https"},
      {"ftp://127.0.0.1/up", "ftp"},
      {"file:///etc/passwd", "file"},
      {"svn+ssh://host/", "svn+ssh"},
      {"", ""},
      {"127.0.0.1:8443/up", ""},
      {"localhost:8443/up", ""},
      {"mailto:someone@example.com", ""},
      {"1http://host/", ""},
      {"/relative/path", ""},
      {"https:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
}

// The examples of RFC 3986 section 5.4, plus the forms a file server's Location takes.
TEST(ResolveReference, FollowsTheRulesOfRfc3986) {
  struct Case {
    std::string base;
    std::string reference;
    std::string expected;
  };
  const std::string b = "http://a/b/c/d;p?q";
  const Case cases[] = {
      {b, "g:h", "g:h"},
      {b, "g", "http://a/b/c/g"},
      {b, "./g", "http://a/b/c/g"},
      {b, "g/", "http://a/b/c/g/"},
      {b, "/g", "http://a/g"},
      {b, "//g", "http://g"},
      {b, "?y", "http://a/b/c/d;p?y"},
      {b, "g?y", "http://a/b/c/g?y"},
      {b, "#s", "http://a/b/c/d;p?q#s"},
      {b, "g#s", "http://a/b/c/g#s"},
      {b, "g?y#s", "http://a/b/c/g?y#s"},
      {b, ";x", "http://a/b/c/;x"},
      {b, "g;x?y#s", "http://a/b/c/g;x?y#s"},
      {b, "", "http://a/b/c/d;p?q"},
      {b, ".", "http://a/b/c/"},
      {b, "./", "http://a/b/c/"},
      {b, "..", "http://a/b/"},
      {b, "../", "http://a/b/"},
      {b, "../g", "http://a/b/g"},
      {b, "../..", "http://a/"},
      {b, "../../g", "http://a/g"},
      {b, "../../../g", "http://a/g"},
      {b, "/./g", "http://a/g"},
      {b, "/../g", "http://a/g"},
      {b, "g.", "http://a/b/c/g."},
      {b, "..g", "http://a/b/c/..g"},
      {b, "./../g", "http://a/b/g"},
      {b, "./g/.", "http://a/b/c/g/"},
      {b, "g/./h", "http://a/b/c/g/h"},
      {b, "g/../h", "http://a/b/c/h"},
      {b, "g;x=1/../y", "http://a/b/c/y"},
      {b, "g?y/./x", "http://a/b/c/g?y/./x"},
      {b, "g#s/../x", "http://a/b/c/g#s/../x"},
      {"https://127.0.0.1:8443/upload?x=1", "/moved", "https://127.0.0.1:8443/moved"},
      {"https://127.0.0.1:8443/upload?x=1", "https://localhost:9000/a/./b", "https://localhost:9000/a/b"},
      {"https://127.0.0.1:8443/upload?x=1", "//files.example/up", "https://files.example/up"},
      {"http://h:1", "next", "http://h:1/next"},
      {"http://h:1/a/b", "?page=2", "http://h:1/a/b?page=2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveReference(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
}

TEST(UrlEndpoint, HostPortAndHostHeader) {
  struct Case {
    std::string url;
    std::string host;
    int port;
    std::string hostHeader;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443/upload", "127.0.0.1", 8443, "127.0.0.1:8443"},
      {"https://files.example/upload", "files.example", 443, "files.example"},
      {"https://files.example:443/upload", "files.example", 443, "files.example"},
      {"http://files.example/upload", "files.example", 80, "files.example"},
      {"http://files.example:443/upload", "files.example", 443, "files.example:443"},
      {"http://files.example:/upload", "files.example", 80, "files.example"},
      {"https://user:secret@files.example:9000?x", "files.example", 9000, "files.example:9000"},
      {"http://[::1]:8080/x", "[::1]", 8080, "[::1]:8080"},
      {"https://[fe80::1]/x", "[fe80::1]", 443, "[fe80::1]"},
  };
  for (const Case& c : cases) {
    const auto e = UrlEndpoint(c.url);
    ASSERT_TRUE(e.has_value()) << c.url;
    EXPECT_EQ(e->host, c.host) << c.url;
    EXPECT_EQ(e->port, c.port) << c.url;
    EXPECT_EQ(e->hostHeader, c.hostHeader) << c.url;
  }
  for (const std::string bad : {"https://", "https:///path", "http://:80/", "https://h:0/", "https://h:65536/",
                                "https://h:80a/", "https://h:-1/", "https:/h/x"}) {
    EXPECT_FALSE(UrlEndpoint(bad).has_value()) << bad;
  }
}

TEST(RequestTarget, PathAndQueryWithoutFragment) {
  struct Case {
    std::string url;
    std::string target;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443/upload?x=1", "/upload?x=1"},
      {"http://h:1", "/"},
      {"http://h:1?q", "/?q"},
      {"http://h/a/b#frag", "/a/b"},
      {"http://h/a?b#c?d", "/a?b"},
      {"http://user@h/a", "/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(RequestTarget(c.url), c.target) << c.url;
}

}  // namespace
}  // namespace platform
