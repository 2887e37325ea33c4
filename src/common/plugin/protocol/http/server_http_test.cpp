#include "common/plugin/protocol/http/server_http.h"
#include "common/plugin/protocol/http/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace common::plugin::protocol::http {
namespace {

std::string BodyOf(Request& req) {
  std::string out;
  EXPECT_NE(req.Body, nullptr);
  if (!req.Body) return out;
  const auto st = ReadAll(*req.Body, out);
  EXPECT_TRUE(st.ok()) << st.error().Text();
  return out;
}

// The server keeps pointers to the two streams. They are declared before it, so they exist when it
// is built and are destroyed after it.
struct Harness {
  std::istringstream in;
  std::ostringstream out;
  serverHTTP server{in, out};
  explicit Harness(std::string input) : in(std::move(input)) {}
};

TEST(ServerHTTPReceive, FailsWithTheReaderTexts) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"GET / HTTP/1.1", "unexpected EOF"},
      {"GET / HTTP/1.1\r\nX-Request-Id: 1\r\n", "unexpected EOF"},
      {"GET / HTTP/1.1\r\nX-Request-Id: 1\r\n folded", "unexpected EOF"},
      {"GET /\r\n\r\n", "malformed HTTP request \"GET /\""},
      {"\r\n", "malformed HTTP request \"\""},
      {"GET\t/ x\r\n\r\n", "malformed HTTP request \"GET\\t/ x\""},
      {"G\"T / HTTP/1.1\r\n\r\n", "invalid method \"G\\\"T\""},
      {" / HTTP/1.1\r\n\r\n", "invalid method \"\""},
      {"GET / HTTP/1.12\r\n\r\n", "malformed HTTP version \"HTTP/1.12\""},
      {"GET / HTTP/\xff\a\x7f\xc2\x85\xc3\xa9\r\n\r\n", "malformed HTTP version \"HTTP/\\xff\\a\\x7f\\u0085\xc3\xa9\""},
      {"GET / HTTP/\xed\xa0\x80\xf0\x9f\x98\x80\\\r\n\r\n",
       "malformed HTTP version \"HTTP/\\xed\\xa0\\x80\xf0\x9f\x98\x80\\\\\""},
      {"GET / http/1.1\r\n\r\n", "malformed HTTP version \"http/1.1\""},
      {"GET / HTTP/1.1 \r\n\r\n", "malformed HTTP version \"HTTP/1.1 \""},
      {"GET  HTTP/1.1\r\n\r\n", "parse : empty url"},
      {"GET upload HTTP/1.1\r\n\r\n", "parse upload: invalid URI for request"},
      {"GET :x HTTP/1.1\r\n\r\n", "parse :x: missing protocol scheme"},
      {"GET /a%zz HTTP/1.1\r\n\r\n", "parse /a%zz: invalid URL escape \"%zz\""},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", "parse /a\x01: net/url: invalid control character in URL"},
      {"GET http://h:x/ HTTP/1.1\r\n\r\n", "parse http://h:x/: invalid port \":x\" after host"},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", "malformed MIME header line: NoColon"},
      {"GET / HTTP/1.1\r\n Lead: x\r\n\r\n", "malformed MIME header line:  Lead: x"},
      {"GET / HTTP/1.1\r\nBad Key: x\r\n\r\n", "malformed MIME header line: Bad Key: x"},
      {"GET / HTTP/1.1\r\n: x\r\n\r\n", "malformed MIME header line: : x"},
      {"GET / HTTP/1.1\r\nA: x\x01y\r\n\r\n", "malformed MIME header line: A: x\x01y"},
      {"POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n", "bad Content-Length \"ten\""},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "bad Content-Length \"-1\""},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "bad Content-Length \"99999999999999999999\""},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "bad Content-Length \"2\""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "unsupported transfer encoding \"gzip\""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       "unsupported transfer encoding \"gzip, chunked\""},
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    const auto req = h.server.ReceiveRequest();
    ASSERT_FALSE(req.ok()) << c.input;
    EXPECT_EQ(req.error().Text(), c.error) << c.input;
  }
}

TEST(ServerHTTPReceive, BuildsTheRequestFromTheHead) {
  Harness h(
      "POST /commandUpload?x=1&y HTTP/1.1\r\n"
      "host: agent\r\n"
      "x-request-id: abc\r\n"
      "torvane-PLUGIN-task-input: dGFzaw==\r\n"
      "Accept: a\r\n"
      "accept:  b \r\n"
      "X-Folded: one\r\n  two\r\n"
      "\r\n");
  auto req = h.server.ReceiveRequest();
  ASSERT_TRUE(req.ok()) << req.error().Text();
  EXPECT_EQ(req->Path, "/commandUpload?x=1&y");
  const Headers want{{"X-Request-Id", {"abc"}},
                     {"Torvane-Plugin-Task-Input", {"dGFzaw=="}},
                     {"Accept", {"a", "b"}},
                     {"X-Folded", {"one two"}}};
  EXPECT_EQ(req->Headers, want);
  EXPECT_EQ(req->Headers.GetKeyValue("x-request-id"), "");
  EXPECT_TRUE(req->Params.empty());
  EXPECT_EQ(req->TransactionID, "");
  EXPECT_EQ(req->Route, nullptr);
  EXPECT_FALSE(req->PathParams.has_value());
  EXPECT_EQ(BodyOf(*req), "");
}

TEST(ServerHTTPReceive, FramesTheBody) {
  struct Case {
    std::string input;
    std::string body;
    Headers headers;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello, rest", "hello", {{"Content-Length", {"5"}}}},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nhello", "", {{"Content-Length", {"0"}}}},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhello",
       "he",
       {{"Content-Length", {"2", "2"}}}},
      // Neither framing: the bytes after the head are not the body.
      {"POST / HTTP/1.1\r\n\r\nhello", "", {}},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
       "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\nnext",
       "hello, world",
       {}},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", "0123456789", {}},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nabc",
       "ab",
       {{"Content-Length", {"2"}}}},
      // HTTP/1.0 knows no chunking: the header is dropped, the length frames the body.
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc",
       "3\r\n",
       {{"Content-Length", {"3"}}}},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n", "", {}},
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    auto req = h.server.ReceiveRequest();
    ASSERT_TRUE(req.ok()) << c.input << ": " << req.error().Text();
    EXPECT_EQ(req->Headers, c.headers) << c.input;
    EXPECT_EQ(BodyOf(*req), c.body) << c.input;
  }
}

TEST(ServerHTTPReceive, BodyReadErrors) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort", "unexpected EOF"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "unexpected EOF"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", "malformed chunked encoding"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "invalid byte in chunk length"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "empty hex number for chunk length"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n11111111111111111\r\n", "http chunk length too large"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", "http: unexpected EOF reading trailer"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    auto req = h.server.ReceiveRequest();
    ASSERT_TRUE(req.ok()) << c.input << ": " << req.error().Text();
    std::string got;
    const auto st = ReadAll(*req->Body, got);
    ASSERT_FALSE(st.ok()) << c.input;
    EXPECT_EQ(st.error().Text(), c.error) << c.input;
    // The error sticks: a second read reports it again.
    char b[4];
    const auto again = req->Body->Read(b, sizeof b);
    ASSERT_FALSE(again.ok()) << c.input;
  }
}

std::string Repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A head whose lines, each counted with one byte for its line end, come to `total`:
// the request line, filler headers of at most `line` bytes each, the empty line.
std::string HeadOf(size_t total, size_t line = 60000) {
  std::string head = "GET / HTTP/1.1\r\n";
  // The request line is 14 characters plus one for its end, and the empty line counts one more. A
  // total of 1 MiB leaves 1048560 bytes for filler. The total must be at least 16, or this
  // unsigned subtraction wraps.
  size_t left = total - 15 - 1;
  for (int n = 0; left > 0; ++n) {
    // Here take includes the counted line end, so a line has at most `line` characters. For 1 MiB
    // and the default of 60000 this gives 17 lines of 60001 and a last one of 28543.
    size_t take = std::min(left, line + 1);
    // Leave room for a last filler line of at least its name.
    if (left - take > 0 && left - take < 32) take -= 32;
    const std::string name = "X-Fill-" + std::to_string(n) + ": ";
    // Both CR and LF are written, but the pair counts as one byte. "X-Fill-0: " is ten characters,
    // so a take of 60001 needs 59990 letters to make a line of 60000.
    head += name + std::string(take - 1 - name.size(), 'a') + "\r\n";
    left -= take;
  }
  return head + "\r\n";
}

// The limits hold just below, at and just above them; past a limit the reader fails
// with its own text, as for any malformed head or body.
TEST(ServerHTTPReceive, HeadLimits) {
  struct Case {
    std::string input;
    std::string error;  // empty: read
  };
  const std::string longTarget(kMaxHeaderLine - 14, 'a');
  const Case cases[] = {
      {HeadOf(kMaxHeadBytes - 1), ""},
      {HeadOf(kMaxHeadBytes), ""},
      {HeadOf(kMaxHeadBytes + 1), "request head too large"},
      {HeadOf(kMaxHeadBytes * 4), "request head too large"},
      // A flood of folded lines, each short, also ends at the head's limit.
      {"GET / HTTP/1.1\r\nA: 1\r\n" + Repeat(" x\r\n", kMaxHeadBytes / 3), "request head too large"},
      {HeadOf(15 + kMaxHeaderLine + 1 + 1, kMaxHeaderLine), ""},
      {HeadOf(15 + kMaxHeaderLine + 2 + 1, kMaxHeaderLine + 1), "header line too long"},
      // The request line is a line of the head.
      {"GET /" + longTarget + " HTTP/1.1\r\n\r\n", ""},
      {"GET /" + longTarget + "a HTTP/1.1\r\n\r\n", "header line too long"},
      {"GET /" + std::string(kMaxHeadBytes * 2, 'a'), "header line too long"},
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    const auto req = h.server.ReceiveRequest();
    const std::string what = c.input.substr(0, 40) + "... of " + std::to_string(c.input.size());
    if (c.error.empty()) {
      EXPECT_TRUE(req.ok()) << what << ": " << req.error().Text();
    } else {
      ASSERT_FALSE(req.ok()) << what;
      EXPECT_EQ(req.error().Text(), c.error) << what;
    }
  }
}

TEST(ServerHTTPReceive, BodyLimits) {
  const auto lengthBody = [](uint64_t size, std::string_view bytes) {
    return "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(bytes);
  };
  // Chunks of 1 MiB and a last one that brings the body to `size`.
  const auto chunkedBody = [](uint64_t size) {
    std::string out = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const uint64_t piece = 1 << 20;
    for (uint64_t left = size; left > 0;) {
      const uint64_t n = std::min(left, piece);
      char hex[32];
      std::snprintf(hex, sizeof hex, "%llx\r\n", static_cast<unsigned long long>(n));
      out += hex + std::string(n, 'b') + "\r\n";
      left -= n;
    }
    return out + "0\r\n\r\n";
  };
  const std::string full(kMaxBodyBytes + 1, 'b');
  struct Case {
    std::string input;
    std::string error;  // empty: the whole body is read
  };
  const Case cases[] = {
      {lengthBody(kMaxBodyBytes - 1, full), ""},
      {lengthBody(kMaxBodyBytes, full), ""},
      {lengthBody(kMaxBodyBytes + 1, full), "request body too large"},
      // Refused from its length alone: nothing of it is waited for.
      {lengthBody(uint64_t{1} << 40, ""), "request body too large"},
      {chunkedBody(kMaxBodyBytes - 1), ""},
      {chunkedBody(kMaxBodyBytes), ""},
      {chunkedBody(kMaxBodyBytes + 1), "request body too large"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", "request body too large"},
      // The chunk-size line, an extension included, stays under 4 KiB.
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(4093, 'e') + "\r\nb\r\n0\r\n\r\n", ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(4094, 'e') + "\r\nb\r\n0\r\n\r\n",
       "header line too long"},
      // The trailer is a head of its own.
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + std::string(kMaxHeaderLine, 't') + "\r\n\r\n",
       "header line too long"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + Repeat("T: v\r\n", kMaxHeadBytes / 4),
       "request head too large"},
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    auto req = h.server.ReceiveRequest();
    const std::string what = c.input.substr(0, 60) + "... of " + std::to_string(c.input.size());
    ASSERT_TRUE(req.ok()) << what << ": " << req.error().Text();
    std::string got;
    const auto st = ReadAll(*req->Body, got);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << what << ": " << st.error().Text();
    } else {
      ASSERT_FALSE(st.ok()) << what;
      EXPECT_EQ(st.error().Text(), c.error) << what;
      EXPECT_LE(got.size(), kMaxBodyBytes) << what;
    }
  }
}

TEST(ServerHTTPReceive, MatchesRoutesByDecodedPath) {
  const Route upload{"/commandUpload", {}};
  const Route item{"/items/{id}", {}};
  const Route number{"/n/{num:[0-9]+}/{rest}", {}};
  const Route never{"noslash", {}};
  struct Case {
    std::string target;
    const Route* route;
    std::map<std::string, std::string> params;
  };
  const Case cases[] = {
      {"/commandUpload", &upload, {}},
      {"/commandUpload?a=b", &upload, {}},
      {"/command%55pload", &upload, {}},
      {"http://agent:80/commandUpload?q", &upload, {}},
      {"/commandUpload/", nullptr, {}},
      {"/commandupload", nullptr, {}},
      {"/COMMANDUPLOAD", nullptr, {}},
      {"//commandUpload", nullptr, {}},
      {"/items/42", &item, {{"id", "42"}}},
      {"/items/a%2Fb", nullptr, {}},
      {"/items/", nullptr, {}},
      {"/items/1/2", nullptr, {}},
      {"/n/123/x", &number, {{"num", "123"}, {"rest", "x"}}},
      {"/n/12a/x", nullptr, {}},
      {"urn:commandUpload", nullptr, {}},
      {"*", nullptr, {}},
  };
  for (const auto& c : cases) {
    Harness h("GET " + c.target + " HTTP/1.1\r\n\r\n");
    h.server.RegisterRoutes({&never, &upload});
    h.server.RegisterRoutes({&item, &number});
    const auto req = h.server.ReceiveRequest();
    ASSERT_TRUE(req.ok()) << c.target << ": " << req.error().Text();
    EXPECT_EQ(req->Path, c.target);
    EXPECT_EQ(req->Route, c.route) << c.target;
    if (c.route == nullptr) {
      EXPECT_FALSE(req->PathParams.has_value()) << c.target;
    } else {
      EXPECT_EQ(req->PathParams, c.params) << c.target;
    }
  }
}

TEST(ServerHTTPReceive, FirstRegisteredRouteWins) {
  const Route literal{"/a/b", {}};
  const Route named{"/a/{x}", {}};
  Harness h("GET /a/b HTTP/1.1\r\n\r\n");
  h.server.RegisterRoutes({&named});
  h.server.RegisterRoutes({&literal});
  const auto req = h.server.ReceiveRequest();
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(req->Route, &named);
}

TEST(ServerHTTPReceive, ASecondRequestOnTheStreamIsNeverRead) {
  Harness h(
      "POST /first HTTP/1.1\r\nContent-Length: 3\r\n\r\none"
      "POST /second HTTP/1.1\r\nContent-Length: 3\r\n\r\ntwo");
  auto first = h.server.ReceiveRequest();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->Path, "/first");
  EXPECT_EQ(BodyOf(*first), "one");
  // The first call's buffer took the rest of the stream with it.
  const auto second = h.server.ReceiveRequest();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Text(), "EOF");
}

// A stream like a pipe the writer keeps open: it hands out its bytes one at a time,
// never tells how many are waiting, and records a read past them, which on a real pipe
// would wait for ever.
class OpenPipe : public std::streambuf {
 public:
  explicit OpenPipe(std::string data) : data_(std::move(data)) {}
  bool waited() const { return waited_; }

 protected:
  // Called when the stream's one-byte window is used up. It exposes the next byte, or records that
  // the reader asked for more than the data holds.
  int_type underflow() override {
    if (pos_ == data_.size()) {
      waited_ = true;
      return traits_type::eof();
    }
    // The byte is kept in a member because the get area set on the next line points at it after
    // this call returns.
    ch_ = data_[pos_++];
    setg(&ch_, &ch_, &ch_ + 1);
    // The conversion keeps a byte such as 0xff distinct from the end-of-file value.
    return traits_type::to_int_type(ch_);
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  char ch_ = 0;
  bool waited_ = false;
};

TEST(ServerHTTPReceive, NeverWaitsForBytesPastTheRequest) {
  const std::string inputs[] = {
      "GET /commandUpload HTTP/1.1\r\nX-Request-Id: t\r\n\r\n",
      "POST /commandUpload HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody",
      "POST /commandUpload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n",
  };
  for (const auto& input : inputs) {
    OpenPipe pipe(input);
    std::istream in(&pipe);
    std::ostringstream out;
    serverHTTP server(in, out);
    auto req = server.ReceiveRequest();
    ASSERT_TRUE(req.ok()) << input;
    std::string body;
    EXPECT_TRUE(ReadAll(*req->Body, body).ok()) << input;
    EXPECT_FALSE(pipe.waited()) << input;
  }
}

std::string Sent(Response& resp) {
  std::ostringstream out;
  std::istringstream in;
  serverHTTP server(in, out);
  const auto st = server.SendResponse(resp);
  EXPECT_TRUE(st.ok()) << st.error().Text();
  return out.str();
}

Response StatusAnswer(ResponseStatus status, std::string tid, std::string body) {
  Response r;
  r.Status = status;
  r.TransactionID = std::move(tid);
  // Deliberately differs from TransactionID: the expected answers show that the transaction's id
  // replaces it and that the header appears once.
  r.Headers.SetKeyValue("X-Request-Id", "stale");
  r.Headers.SetKeyValue("Torvane-Plugin-Broker-Path", "/fileUploadStatus");
  r.Headers.SetKeyValue("Torvane-Plugin-Persist-Data", "false");
  r.Body = std::make_shared<StringBody>(std::move(body));
  return r;
}

TEST(ServerHTTPSend, WritesTheExactBytes) {
  const std::string json = R"({"requestID":"r1","status":"200","detail":"FileUploaded: x"})";
  struct Case {
    Response response;
    std::string bytes;
  };
  // The JSON body is labelled as plain text on a 200 because its type is sniffed, while the 404
  // and 500 answers get no type at all. In " one\r\ntwo\n" CR and LF each become a space, which
  // leaves two between the words. The handler's own Connection header keeps its sorted place after
  // "A"; the added one stands before the sorted headers. A chunked Transfer-Encoding suppresses
  // the sniffed type even though it is not sent.
  Case cases[] = {
      {StatusAnswer(200, "t", json),
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Torvane-Plugin-Broker-Path: /fileUploadStatus\r\nTorvane-Plugin-Persist-Data: false\r\n"
       "X-Request-Id: t\r\n\r\n" +
           json},
      {StatusAnswer(404, "t", json),
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\n"
       "Torvane-Plugin-Broker-Path: /fileUploadStatus\r\nTorvane-Plugin-Persist-Data: false\r\n"
       "X-Request-Id: t\r\n\r\n" +
           json},
      {StatusAnswer(500, "", "{}"),
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n"
       "Torvane-Plugin-Broker-Path: /fileUploadStatus\r\nTorvane-Plugin-Persist-Data: false\r\n"
       "X-Request-Id: \r\n\r\n{}"},
      // No body: nothing to sniff.
      {Response{{{"B", {"1"}}}, nullptr, 200, "t"},
       "HTTP/1.1 200 OK\r\nConnection: close\r\nB: 1\r\nX-Request-Id: t\r\n\r\n"},
      {Response{{}, std::make_shared<StringBody>(""), 501, "t"},
       "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n"},
      // Line breaks in values become spaces; framing headers are not sent; a
      // declared type is kept; an own "Connection: close" replaces the added one.
      {Response{{{"A", {" one\r\ntwo\n", "\tx\t"}},
                 {"Content-Length", {"3"}},
                 {"Transfer-Encoding", {""}},
                 {"Trailer", {"T"}},
                 {"Connection", {"keep-alive, Close"}},
                 {"Content-Type", {"application/json"}}},
                std::make_shared<StringBody>("<html>"),
                400,
                "t"},
       "HTTP/1.1 400 Bad Request\r\nA: one  two\r\nA: x\r\nConnection: keep-alive, Close\r\n"
       "Content-Type: application/json\r\nX-Request-Id: t\r\n\r\n<html>"},
      {Response{{{"Transfer-Encoding", {"chunked"}}}, std::make_shared<StringBody>("<html>"), 200, "t"},
       "HTTP/1.1 200 OK\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n<html>"},
      {Response{{}, std::make_shared<StringBody>("<html>"), 299, "t"},
       "HTTP/1.1 299 status code 299\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n<html>"},
      {Response{{}, std::make_shared<StringBody>("\x1f\x8b\x08"), 200, ""},
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/x-gzip\r\nX-Request-Id: \r\n\r\n"
       "\x1f\x8b\x08"},
  };
  // Taken by mutable reference because SendResponse needs a non-const Response.
  for (auto& c : cases) {
    EXPECT_EQ(Sent(c.response), c.bytes);
  }
}

// A body that hands out its bytes in fixed blocks and can fail after them.
class BlockBody : public BodyReader {
 public:
  BlockBody(std::vector<std::string> blocks, bool fail) : blocks_(std::move(blocks)), fail_(fail) {}
  // Hands out one block per call. A block has to fit the buffer, since the rest of a longer one is
  // not kept, and it must not be empty, since zero bytes mean the end of the body. Past the last
  // block, repeated calls give the same end or error.
  Result<size_t> Read(char* buffer, size_t size) override {
    if (next_ == blocks_.size()) {
      if (fail_) return Fail("read failed");
      return 0;
    }
    const std::string& b = blocks_[next_++];
    const size_t n = std::min(size, b.size());
    std::copy_n(b.data(), n, buffer);
    return n;
  }

 private:
  std::vector<std::string> blocks_;
  size_t next_ = 0;
  bool fail_;
};

TEST(ServerHTTPSend, SniffsTheFirstBlockOnly) {
  // The first read returns the single byte \x01, which fixes the type before "<html>" arrives; the
  // later block still reaches the body unchanged.
  Response r{{}, std::make_shared<BlockBody>(std::vector<std::string>{"\x01", "<html>"}, false), 200, "t"};
  EXPECT_EQ(Sent(r),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n"
            "X-Request-Id: t\r\n\r\n\x01<html>");
}

TEST(ServerHTTPSend, ABodyReadErrorWritesNothing) {
  Response r{{}, std::make_shared<BlockBody>(std::vector<std::string>{"abc"}, true), 200, "t"};
  std::ostringstream out;
  std::istringstream in;
  serverHTTP server(in, out);
  const auto st = server.SendResponse(r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "read failed");
  EXPECT_EQ(out.str(), "");
}

TEST(ServerHTTPSend, AFailedWriteIsReported) {
  Response r = StatusAnswer(200, "t", "{}");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::istringstream in;
  serverHTTP server(in, out);
  EXPECT_FALSE(server.SendResponse(r).ok());
}

}  // namespace
}  // namespace common::plugin::protocol::http
