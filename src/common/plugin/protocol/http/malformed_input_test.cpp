/*
 * Feeds damaged HTTP requests to serverHTTP and checks that each ends in a known error text or in
 * a usable request. Mutate damages one of a few seeds, ReceiveRequest reads the outcome, and
 * IsReaderText judges the error if there is one. A request that gets through must have lost its
 * Host and Transfer-Encoding headers and carry a body that can be read to an end.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "common/plugin/protocol/http/server_http.h"

namespace common::plugin::protocol::http {
namespace {

// Whether an error text is one the request reader may give.
bool IsReaderText(const std::string& text) {
  if (text == "EOF" || text == "unexpected EOF") return true;
  // Texts that quote the input can be matched only by their start. Errors in chunk framing are not
  // listed, because they arise only once the body is read.
  const std::string prefixes[] = {
      "malformed HTTP request \"",
      "invalid method \"",
      "malformed HTTP version \"",
      "parse ",
      "malformed MIME header line: ",
      "bad Content-Length \"",
      "unsupported transfer encoding \"",
      "request head too large",
      "header line too long",
  };
  for (const auto& p : prefixes) {
    if (text.starts_with(p)) return true;
  }
  return false;
}

using namespace std::string_view_literals;

std::string Mutate(std::string s, std::mt19937& rng) {
  // A string_view literal keeps the NUL and the characters after it.
  static constexpr std::string_view kSpecial = "\r\n :\t%{}?/\"\\\x00\x7f\xff-0123456789abcdefABCDEF;"sv;
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < edits; ++i) {
    // The position may be one past the last character, which suits inserting; replacing and
    // erasing need a character there and are skipped otherwise.
    const size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    const char c = (rng() % 2) ? kSpecial[rng() % kSpecial.size()] : static_cast<char>(rng() % 256);
    switch (rng() % 5) {
      case 0: s.insert(pos, 1, c); break;
      case 1:
        if (pos < s.size()) s[pos] = c;
        break;
      case 2:
        if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 3: s.resize(pos); break;
      case 4: s.insert(pos, s.substr(rng() % (s.size() + 1), rng() % 16)); break;
    }
  }
  return s;
}

TEST(ServerHTTPMalformedInput, EndsInAReaderTextOrARequest) {
  const std::string seeds[] = {
      "POST /commandUpload?x=1 HTTP/1.1\r\nHost: a\r\nX-Request-Id: t\r\n"
      "Torvane-Plugin-Task-Input: e30=\r\nContent-Length: 4\r\n\r\nbody",
      "POST http://h:1/p/{x} HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4\r\nabcd\r\n2;e=1\r\nef\r\n0\r\nT: v\r\n\r\n",
      "GET /a%20b HTTP/1.0\r\nA: 1\r\n  folded\r\nB:2\n\n",
  };
  const Route route{"/p/{x:[a-z]+}", {}};
  // The fixed seed makes each run try the same inputs, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    const std::string input = Mutate(seeds[static_cast<size_t>(i) % std::size(seeds)], rng);
    std::istringstream in(input);
    std::ostringstream out;
    serverHTTP server(in, out);
    server.RegisterRoutes({&route});
    auto req = server.ReceiveRequest();
    if (!req) {
      ASSERT_TRUE(IsReaderText(req.error().Text())) << testing::PrintToString(input) << " -> " << req.error().Text();
      continue;
    }
    ASSERT_NE(req->Body, nullptr);
    EXPECT_FALSE(req->Headers.contains("Host"));
    EXPECT_FALSE(req->Headers.contains("Transfer-Encoding"));
    // The body ends, with its bytes or an error, within what the input holds.
    std::string body;
    // The body is decoded from the stream only now, so chunk errors surface here. Removing the
    // chunk framing only shrinks the data: the second seed, undamaged, yields the 6 bytes abcdef.
    ReadAll(*req->Body, body).IgnoreError("the body may end with an error; only its length is checked");
    EXPECT_LE(body.size(), input.size());
  }
}

}  // namespace
}  // namespace common::plugin::protocol::http
