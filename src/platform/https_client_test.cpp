// The exchange as a plain-HTTP server on 127.0.0.1 sees it, on every system: the same
// cases run against libcurl on POSIX and against WinHTTP on Windows. TLS cases need
// the endpoints of tests/tls_server.py (scripts/with-tls-server.sh runs a command with
// them) and are skipped without them.
#include "platform/https_client.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text/text.h"

namespace platform {
namespace {

#if defined(_WIN32)
using Socket = SOCKET;
// SOCKET is an unsigned type on Windows, so a failed call is told by comparing with this value and
// not by testing for a negative number.
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutBoth = SD_BOTH;
void closeSocket(Socket s) { ::closesocket(s); }
// Winsock must be started before the first socket call. The static local runs WSAStartup once per
// process and keeps its outcome, so every later call only checks that outcome again.
void startSockets() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  ASSERT_TRUE(started);
}
// WinHTTP writes every header as "Name: value", so an empty value keeps the space.
constexpr std::string_view kEmptyDestPathLine = "Torvane-Agent-File-Path: \r\n";
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
// A client that stops reading early, as at the body limit, closes its end while the server still
// sends. Without MSG_NOSIGNAL that send would raise SIGPIPE and end the whole test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
void closeSocket(Socket s) { ::close(s); }
void startSockets() {}
constexpr std::string_view kEmptyDestPathLine = "Torvane-Agent-File-Path:\r\n";
#endif

// A string body that notes the largest piece the client asked for at once.
class StringBody final : public BodySource {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  std::uint64_t Size() const override { return data_.size(); }
  common::Result<std::size_t> Read(char* out, std::size_t size) override {
    if (failAt_ && pos_ >= *failAt_) return common::Fail("disk on fire");
    largestRead_ = std::max(largestRead_, size);
    const std::size_t n = std::min(size, data_.size() - pos_);
    data_.copy(out, n, pos_);
    pos_ += n;
    return n;
  }
  common::Status Rewind() override {
    pos_ = 0;
    return common::Ok();
  }
  std::optional<std::size_t> failAt_;
  std::size_t largestRead_ = 0;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Opens a listening socket on the loopback address and stores its port in `port`. The caller owns
// the socket. Clients can connect as soon as this returns, since the system queues connections
// until accept takes them.
Socket listenLocal(int& port) {
  startSockets();
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 here, so the system picks a free port and runs side by side do not
  // collide. EXPECT is used because ASSERT cannot return from a function with a result.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 16), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // getsockname has filled in the port that bind chose, in network byte order.
  port = ntohs(addr.sin_port);
  return fd;
}

// Stands for an answer that never comes: the server reads the request and keeps the
// connection open, silent, until it is destroyed.
const std::string kNoAnswer;

// Answers each connection with the next scripted answer and keeps the raw requests.
class LocalServer {
 public:
  // The port is known once the constructor returns, before any thread runs, so a test can build
  // answers that contain it and then call Serve.
  LocalServer() { fd_ = listenLocal(port_); }
  explicit LocalServer(std::vector<std::string> answers) : LocalServer() { Serve(std::move(answers)); }
  ~LocalServer() {
    {
      // The flag is set under the mutex so that a server thread that has just checked it and is
      // about to wait cannot miss the notification.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    release_.notify_all();
    ::shutdown(fd_, kShutBoth);
    // The shutdown above and this close end an accept that still waits for a connection, as when a
    // test makes fewer requests than there are answers; the join below would otherwise never
    // return.
    closeSocket(fd_);
    // Not joinable when Serve was never called. The thread uses the members, so it has to end
    // before they are destroyed.
    if (thread_.joinable()) thread_.join();
  }
  // Starts answering; for answers that need the port, which is known before.
  void Serve(std::vector<std::string> answers) {
    answers_ = std::move(answers);
    // Call Serve once per server: assigning to a thread that is still joinable ends the process.
    // The answers are stored before the thread starts, so it reads them without a lock.
    thread_ = std::thread([this] { serve(); });
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Valid once the exchange has returned.
  const std::vector<std::string>& Requests() const { return requests_; }

 private:
  void serve() {
    // One connection per answer, in order, which fits the "Connection: close" in the scripted
    // answers. After the last one the thread ends; a further connection would stay queued, without
    // an answer.
    for (const std::string& answer : answers_) {
      const Socket c = ::accept(fd_, nullptr, nullptr);
      if (c == kNoSocket) return;
      // Stored before the answer is sent, so a client that has received its answer finds the
      // matching request in Requests().
      requests_.push_back(readRequest(c));
      if (answer.empty()) {
        std::unique_lock lock(mutex_);
        // The predicate covers a release that came before the wait as well as a spurious wake-up.
        release_.wait(lock, [this] { return released_; });
      } else {
        ::send(c, answer.data(), static_cast<int>(answer.size()), kSendFlags);
      }
      // The close also marks the end of an answer that carries no Content-Length.
      closeSocket(c);
    }
  }
  // Reads one request: first until the blank line that ends the head, then until as many body
  // bytes have come as Content-Length says. `want` is npos while the head is incomplete and the
  // total size in bytes afterwards.
  static std::string readRequest(Socket c) {
    std::string in;
    char buf[65536];
    size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      const auto n = ::recv(c, buf, sizeof buf, 0);
      // The client closed the connection or it failed, as when a body cannot be read to its end;
      // what has arrived so far is returned.
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      const auto end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        // The search is case-sensitive and expects the spelling the clients write. A match past
        // `end` lies in the body and does not count.
        const auto cl = in.find("Content-Length: ");
        // The 4 is the blank line's "\r\n\r\n" and the 16 is the length of "Content-Length: ";
        // stoul stops at the line's CR. With the head's last line ending at 200 and a length of
        // 17, want is 200 + 4 + 17 = 221. Without a length the request ends with its head.
        want = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0);
      }
    }
    return in;
  }

  std::vector<std::string> answers_;
  std::vector<std::string> requests_;
  Socket fd_ = kNoSocket;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable release_;
  bool released_ = false;
  std::thread thread_;
};

// `extra` is empty or whole header lines, each with its own "\r\n". For example answer("200 OK",
// "", "done") gives the status line, "Content-Length: 4", "Connection: close", a blank line and
// "done".
std::string answer(const std::string& statusLine, const std::string& extra, const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(SendHttps, SendsTheClientsHeadersThenTheCallersThenTheLengthAndStreamsTheBody) {
  LocalServer server({answer("200 OK", "X-Answer: yes\r\nX-Second: two words \r\n", R"({"Location":"/srv/a"})")});
  const std::string payload(3 << 20, 'p');  // large enough that curl would ask for 100-continue
  StringBody body(payload);
  HttpsRequest req{server.Url("/upload?x=1"),
                   {{"Content-Type", "multipart/form-data; boundary=b"},
                    {"Torvane-Agent-File-Path", ""},
                    {"X-Request-Id", "tx-1"},
                    {"Requestid", "req-1"}},
                   &body};
  auto res = SendHttps(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->statusCode, 200);
  EXPECT_EQ(res->status, "200 OK");
  EXPECT_EQ(res->body, R"({"Location":"/srv/a"})");
  const std::vector<HeaderField> headers = {
      {"X-Answer", "yes"}, {"X-Second", "two words"}, {"Content-Length", "21"}, {"Connection", "close"}};
  EXPECT_EQ(res->headers, headers);

  ASSERT_EQ(server.Requests().size(), 1U);
  const std::string& raw = server.Requests()[0];
  const auto end = raw.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::string expectedHead =
      "POST /upload?x=1 HTTP/1.1\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(server.Port()) +
      "\r\n"
      "User-Agent: velo-dray-plugin/1.1\r\n"
      "Accept-Encoding: gzip\r\n"
      "Content-Type: multipart/form-data; boundary=b\r\n" +
      std::string(kEmptyDestPathLine) +
      "X-Request-Id: tx-1\r\n"
      "Requestid: req-1\r\n"
      "Content-Length: " +
      std::to_string(payload.size()) + "\r\n";
  EXPECT_EQ(raw.substr(0, end + 2), expectedHead);
  EXPECT_TRUE(raw.substr(end + 4) == payload);
  EXPECT_GT(body.largestRead_, 0U);
  EXPECT_LE(body.largestRead_, 1U << 20) << "the body is read in pieces, never whole";
}

// A POST without a caller's Content-Type gets the form type, as libcurl gives it.
TEST(SendHttps, ACallersHeaderTakesThePlaceOfTheClientsOwn) {
  LocalServer server({answer("200 OK", "", "")});
  StringBody body("x");
  HttpsRequest req{server.Url("/"), {{"accept-encoding", "identity"}, {"User-Agent", "agent/2"}}, &body};
  auto res = SendHttps(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0],
            "POST / HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\n"
                "accept-encoding: identity\r\n"
                "User-Agent: agent/2\r\n"
                "Content-Length: 1\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n\r\nx");
}

TEST(SendHttps, RedirectsThatKeepTheMethodResendTheWholeBody) {
  struct Case {
    std::string status;
    bool resent;
  };
  const Case cases[] = {{"307 Temporary Redirect", true},
                        {"308 Permanent Redirect", true},
                        {"301 Moved Permanently", false},
                        {"302 Found", false},
                        {"303 See Other", false}};
  for (const Case& c : cases) {
    LocalServer server({answer(c.status, "Location: /second\r\n", ""), answer("200 OK", "", "done")});
    StringBody body("the archive bytes");
    HttpsRequest req{server.Url("/first"), {{"Content-Type", "text/plain"}}, &body};
    auto res = SendHttps(req);
    ASSERT_TRUE(res.ok()) << c.status << ": " << res.error().Text();
    EXPECT_EQ(res->status, "200 OK") << c.status;
    EXPECT_EQ(res->body, "done") << c.status;
    ASSERT_EQ(server.Requests().size(), 2U) << c.status;
    const std::string& second = server.Requests()[1];
    if (c.resent) {
      EXPECT_TRUE(second.starts_with("POST /second HTTP/1.1\r\n")) << second;
      EXPECT_TRUE(second.ends_with("\r\nContent-Length: 17\r\n\r\nthe archive bytes")) << second;
    } else {
      EXPECT_TRUE(second.starts_with("GET /second HTTP/1.1\r\n")) << second;
      EXPECT_TRUE(second.ends_with("\r\nContent-Type: text/plain\r\n\r\n")) << second;
      EXPECT_EQ(second.find("Content-Length"), std::string::npos) << second;
    }
  }
}

TEST(SendHttps, RedirectTargetsAreReadRelativeToTheCurrentUrl) {
  struct Case {
    std::string first;
    std::string location;  // "PORT" stands for the server's port
    std::string secondHead;
  };
  const Case cases[] = {
      {"/dir/first", "next", "POST /dir/next HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"},
      {"/dir/first?a=1", "../up?x=1#part", "POST /up?x=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"},
      {"/first", "http://localhost:PORT/abs", "POST /abs HTTP/1.1\r\nHost: localhost:PORT\r\n"},
      {"/first", "//localhost:PORT/net", "POST /net HTTP/1.1\r\nHost: localhost:PORT\r\n"},
  };
  auto withPort = [](std::string s, int port) {
    for (auto at = s.find("PORT"); at != std::string::npos; at = s.find("PORT")) s.replace(at, 4, std::to_string(port));
    return s;
  };
  for (const Case& c : cases) {
    LocalServer server;
    server.Serve({answer("307 Temporary Redirect", "Location: " + withPort(c.location, server.Port()) + "\r\n", ""),
                  answer("200 OK", "", "done")});
    StringBody body("x");
    HttpsRequest req{server.Url(c.first), {}, &body};
    auto res = SendHttps(req);
    ASSERT_TRUE(res.ok()) << c.location << ": " << res.error().Text();
    ASSERT_EQ(server.Requests().size(), 2U) << c.location;
    EXPECT_TRUE(server.Requests()[1].starts_with(withPort(c.secondHead, server.Port()))) << server.Requests()[1];
  }
}

TEST(SendHttps, AnswersOtherThan200AreReturnedNotFailed) {
  // A redirect status without a Location is an answer like any other.
  for (const std::string status : {"201 Created", "204 No Content", "302 Found", "500 Internal Server Error"}) {
    LocalServer server({answer(status, "", status.starts_with("204") ? "" : "ignored")});
    StringBody body("x");
    HttpsRequest req{server.Url("/"), {}, &body};
    auto res = SendHttps(req);
    ASSERT_TRUE(res.ok()) << res.error().Text();
    EXPECT_EQ(res->status, status);
    EXPECT_EQ(res->statusCode, std::stoi(status));
    EXPECT_EQ(server.Requests().size(), 1U) << status;
  }
}

TEST(SendHttps, GzipAnswersAreDecoded) {
  // {"Location":"/srv/gz"} compressed by gzip.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xf2\xc9\x4f\x4e\x2c\xc9\xcc\xcf\x53\xb2"
      "\x52\xd2\x2f\x2e\x2a\xd3\x4f\xaf\x52\xaa\x05\x00\x96\x1d\xd0\x0f\x16\x00\x00\x00",
      42);
  LocalServer server({answer("200 OK", "Content-Encoding: gzip\r\n", gzipped)});
  StringBody body("x");
  HttpsRequest req{server.Url("/"), {}, &body};
  auto res = SendHttps(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->body, R"({"Location":"/srv/gz"})");
  EXPECT_NE(std::find(res->headers.begin(), res->headers.end(), HeaderField{"Content-Encoding", "gzip"}),
            res->headers.end());
}

TEST(SendHttps, FailuresNameTheUrlAndTheCause) {
  int closedPort = 0;
  closeSocket(listenLocal(closedPort));
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/up";
  struct Case {
    std::string url;
    std::vector<HeaderField> headers;
    std::string expectedStart;
    std::string expectedPart;
  };
  const Case cases[] = {
      {"", {}, "Post \"\": ", "unsupported protocol scheme \"\""},
      {"127.0.0.1:8443/up", {}, "Post \"127.0.0.1:8443/up\": ", "unsupported protocol scheme"},
      {"ftp://127.0.0.1/up", {}, "Post \"ftp://127.0.0.1/up\": ", "unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", {}, "Post \"file:///etc/passwd\": ", "unsupported protocol scheme \"file\""},
      {refused, {}, "Post \"" + refused + "\": ", "onnect"},
      {refused,
       {{"RequestID", "a\r\nInjected: 1"}},
       "Post \"" + refused + "\": ",
       "invalid header field value for \"RequestID\""},
      {refused, {{"Bad:Name", "v"}}, "Post \"" + refused + "\": ", "invalid header field name \"Bad:Name\""},
  };
  for (const Case& c : cases) {
    StringBody body("x");
    HttpsRequest req{c.url, c.headers, &body};
    auto res = SendHttps(req);
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_TRUE(res.error().Text().starts_with(c.expectedStart)) << res.error().Text();
    EXPECT_NE(res.error().Text().find(c.expectedPart), std::string::npos) << res.error().Text();
  }
}

TEST(SendHttps, ExchangeFailuresAfterTheRequestNameTheUrlAndTheCause) {
  struct Case {
    std::string answer;
    std::string expectedPart;
  };
  const Case cases[] = {
      {answer("307 Temporary Redirect", "Location: ftp://127.0.0.1/x\r\n", ""), "\"ftp\""},
      {answer("200 OK", "Content-Encoding: gzip\r\n", "not gzip!"), "unencoding"},
  };
  for (const Case& c : cases) {
    LocalServer server({c.answer});
    StringBody body("x");
    HttpsRequest req{server.Url("/"), {}, &body};
    auto res = SendHttps(req);
    ASSERT_FALSE(res.ok()) << c.expectedPart;
    EXPECT_TRUE(res.error().Text().starts_with("Post \"" + req.url + "\": ")) << res.error().Text();
    EXPECT_NE(res.error().Text().find(c.expectedPart), std::string::npos) << res.error().Text();
    EXPECT_EQ(server.Requests().size(), 1U);
  }
}

std::string gzipOf(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // format.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for this stream's settings, so it is called after
  // deflateInit2, and the single deflate call below can finish in one go.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  // zlib's next_in may be declared without const; deflate only reads the input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out is the size really used; the rest of the worst-case buffer is cut off.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The answer body is read up to kMaxAnswerBody, after decoding; past it the exchange
// stops reading and fails with a text that says so, whatever length the server claims.
TEST(SendHttps, AnswerBodiesEndAtTheLimit) {
  const auto raw = [](const std::string& head, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + head + "Connection: close\r\n\r\n" + body;
  };
  const std::string below(kMaxAnswerBody - 1, 'a');
  const std::string at(kMaxAnswerBody, 'a');
  const std::string above(kMaxAnswerBody + 1, 'a');
  const auto length = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
  struct Case {
    std::string name;
    std::string answer;
    bool fits;
  };
  const Case cases[] = {
      {"below", raw(length(below), below), true},
      {"at", raw(length(at), at), true},
      {"above", raw(length(above), above), false},
      {"above, no length", raw("", above), false},
      {"endless: a length far beyond what comes", raw("Content-Length: 1099511627776\r\n", above + above), false},
      {"gzip at", raw("Content-Encoding: gzip\r\n", gzipOf(at)), true},
      {"gzip above", raw("Content-Encoding: gzip\r\n", gzipOf(above)), false},
  };
  for (const Case& c : cases) {
    LocalServer server({c.answer});
    StringBody body("x");
    HttpsRequest req{server.Url("/"), {}, &body};
    auto res = SendHttps(req);
    if (c.fits) {
      ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().Text();
      EXPECT_EQ(res->body.size(), c.name.ends_with("below") ? below.size() : at.size()) << c.name;
      continue;
    }
    ASSERT_FALSE(res.ok()) << c.name;
    EXPECT_EQ(res.error().Text(), "Post \"" + req.url + "\": " + AnswerTooLargeText()) << c.name;
  }
}

// An answer's head is held to kMaxAnswerHead, each answer's on its own, however the
// system's client treats its own cap.
TEST(SendHttps, AnswerHeadsEndAtTheLimit) {
  const auto head = [](const std::string& statusLine, std::size_t fillerLines, const std::string& extra) {
    std::string out = "HTTP/1.1 " + statusLine + "\r\n" + extra;
    for (std::size_t i = 0; i < fillerLines; ++i) out += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    return out + "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  };
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    bool fits;
  };
  const Case cases[] = {
      {"60 KiB", {head("200 OK", 60, "")}, true},
      {"70 KiB", {head("200 OK", 70, "")}, false},
      {"two heads of 40 KiB, the first a redirect",
       {head("307 Temporary Redirect", 40, "Location: /next\r\n"), head("200 OK", 40, "")},
       true},
  };
  for (const Case& c : cases) {
    LocalServer server(c.answers);
    StringBody body("x");
    HttpsRequest req{server.Url("/"), {}, &body};
    auto res = SendHttps(req);
    if (c.fits) {
      ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().Text();
      EXPECT_EQ(res->body, "{}") << c.name;
      continue;
    }
    ASSERT_FALSE(res.ok()) << c.name;
    EXPECT_EQ(res.error().Text(), "Post \"" + req.url + "\": " + AnswerHeadTooLargeText()) << c.name;
  }
}

TEST(GunzipAnswer, DecodesWithinTheLimit) {
  EXPECT_EQ(GunzipAnswer(gzipOf("")).ValueOr("?", "a failure shows as \"?\""), "");
  EXPECT_EQ(GunzipAnswer(gzipOf(std::string(kMaxAnswerBody, 'z'))).ValueOr("", "a failure shows as empty").size(),
            kMaxAnswerBody);
  const auto above = GunzipAnswer(gzipOf(std::string(kMaxAnswerBody + 1, 'z')));
  ASSERT_FALSE(above.ok());
  EXPECT_EQ(above.error().Text(), AnswerTooLargeText());
  std::string cut = gzipOf("{\"Location\":\"/x\"}");
  cut.resize(cut.size() - 5);
  const auto truncated = GunzipAnswer(cut);
  ASSERT_FALSE(truncated.ok());
  EXPECT_TRUE(truncated.error().Text().starts_with("Error while processing content unencoding: "))
      << truncated.error().Text();
}

TEST(ReadAnswerHeadLine, AStatusLineStartsTheNextAnswer) {
  HttpsResponse res;
  // The value loses the spaces on both sides, and a line without a colon adds no header.
  for (const char* line : {"HTTP/1.1 307 Temporary Redirect\r\n", "Location:  /moved \r\n", "no colon\r\n"}) {
    ReadAnswerHeadLine(line, res);
  }
  // Stands for the body of a redirect, to show below that the next status line clears it along
  // with the old headers.
  res.body = "redirect body";
  EXPECT_EQ(res.status, "307 Temporary Redirect");
  EXPECT_EQ(res.headers, (std::vector<HeaderField>{{"Location", "/moved"}}));
  // "X-A: b:c" is split at its first colon only, and the blank line that ends a head adds nothing.
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "X-A: b:c\r\n", "\r\n"}) ReadAnswerHeadLine(line, res);
  EXPECT_EQ(res.status, "200 OK");
  EXPECT_EQ(res.headers, (std::vector<HeaderField>{{"X-A", "b:c"}}));
  EXPECT_EQ(res.body, "");
  // A status line with nothing after the version leaves the status empty and does not keep the
  // former "200 OK".
  ReadAnswerHeadLine("HTTP/1.1", res);
  EXPECT_EQ(res.status, "");
}

TEST(SendHttps, StopsAfterTenRedirectsInARow) {
  std::vector<std::string> answers(11, answer("307 Temporary Redirect", "Location: /again\r\n", ""));
  LocalServer server(answers);
  StringBody body("x");
  HttpsRequest req{server.Url("/"), {}, &body};
  auto res = SendHttps(req);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().Text().find("10"), std::string::npos) << res.error().Text();
  EXPECT_EQ(server.Requests().size(), 11U);
}

TEST(SendHttps, ABodyThatFailsToReadFailsWithItsOwnError) {
  LocalServer server({answer("200 OK", "", "")});
  StringBody body(std::string(1 << 20, 'b'));
  body.failAt_ = 1000;
  HttpsRequest req{server.Url("/"), {}, &body};
  auto res = SendHttps(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text(), "disk on fire");
}

// Takes the whole time limit, 60 s, by design.
TEST(SendHttps, AServerThatNeverAnswersEndsTheExchangeAtTheTimeLimit) {
  LocalServer server({kNoAnswer});
  StringBody body("the archive bytes");
  HttpsRequest req{server.Url("/slow"), {}, &body};
  auto res = SendHttps(req);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().Text().starts_with("Post \"" + req.url + "\": ")) << res.error().Text();
  EXPECT_NE(res.error().Text().find("timed out"), std::string::npos) << res.error().Text();
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_TRUE(server.Requests()[0].ends_with("\r\n\r\nthe archive bytes"));
}

std::string tlsUrl(const char* name) {
  const char* value = std::getenv(name);
  // getenv gives null for an unset variable, from which a string cannot be made. Unset and empty
  // look the same to the callers, which skip on both.
  return value ? value : "";
}

TEST(SendHttps, TlsWithAVerifiedCertificateCarriesRequestAndAnswer) {
  const std::string url = tlsUrl("VELO_TLS_TEST_URL");
  if (url.empty()) GTEST_SKIP() << "VELO_TLS_TEST_URL is not set: run under scripts/with-tls-server.sh";
  // Large enough to span many TLS records; the echo stays under the answer limit.
  const std::string payload(kMaxAnswerBody / 2, 't');
  StringBody body(payload);
  HttpsRequest req{url + "?q=1", {{"Content-Type", "application/octet-stream"}, {"X-Request-Id", "tls-1"}}, &body};
  auto res = SendHttps(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, "200 OK");
  // The server answers with the request as it arrived.
  const std::string authority = url.substr(url.find("://") + 3);
  const std::string host = authority.substr(0, authority.find('/'));
  EXPECT_TRUE(res->body.starts_with("POST /echo?q=1 HTTP/1.1\r\nHost: " + host + "\r\n")) << res->body.substr(0, 300);
  EXPECT_NE(res->body.find("\r\nX-Request-Id: tls-1\r\nContent-Length: 524288\r\n\r\n"), std::string::npos)
      << res->body.substr(0, 300);
  EXPECT_TRUE(res->body.ends_with("\r\n\r\n" + payload));
}

// The protocol version the TLS endpoint saw on the connection ("TLSv1.2"), from the
// header it answers with; empty when the answer has none.
std::string negotiatedTls(const HttpsResponse& res) {
  for (const auto& [name, value] : res.headers) {
    if (common::text::EqualFold(name, "X-TLS-Version")) return value;
  }
  return "";
}

// Sends to the TLS endpoint that the variable names, expects the exchange to fail with a
// text that names the URL, and returns that text.
std::string refusedBy(const char* name) {
  StringBody body("secret");
  HttpsRequest req{tlsUrl(name), {}, &body};
  auto res = SendHttps(req);
  if (res.ok()) {
    ADD_FAILURE() << name << " was reached over " << negotiatedTls(*res);
    return "";
  }
  EXPECT_TRUE(res.error().Text().starts_with("Post \"" + req.url + "\": ")) << res.error().Text();
  return res.error().Text();
}

TEST(SendHttps, CertificatesThatDoNotVerifyAreRefused) {
  const char* const names[] = {"VELO_TLS_UNTRUSTED_URL", "VELO_TLS_WRONG_HOST_URL"};
  // All variables are checked before the first exchange, so the test runs for both endpoints or is
  // skipped as a whole.
  for (const char* name : names) {
    if (tlsUrl(name).empty()) GTEST_SKIP() << name << " is not set: run under scripts/with-tls-server.sh";
  }
  for (const char* name : names) {
    const std::string error = refusedBy(name);
    // WinHTTP's own text speaks only of a security error; secureCause in https_client_winhttp.cpp
    // adds the words about the certificate that are looked for here.
    EXPECT_NE(error.find("certificate"), std::string::npos) << name << ": " << error;
  }
}

// Most file servers speak TLS 1.2 alone; Windows 7 and 8 reach them only when the
// client asks for TLS 1.2 itself.
TEST(SendHttps, TlsSpeaksVersionOneTwoOrLater) {
  struct Case {
    const char* name;
    std::vector<std::string> versions;
  };
  const Case cases[] = {
      {"VELO_TLS12_ONLY_URL", {"TLSv1.2"}},
      {"VELO_TLS_TEST_URL", {"TLSv1.2", "TLSv1.3"}},
  };
  for (const Case& c : cases) {
    if (tlsUrl(c.name).empty()) GTEST_SKIP() << c.name << " is not set: run under scripts/with-tls-server.sh";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringBody body("over TLS 1.2");
    HttpsRequest req{tlsUrl(c.name), {}, &body};
    auto res = SendHttps(req);
    ASSERT_TRUE(res.ok()) << res.error().Text();
    EXPECT_EQ(res->status, "200 OK");
    EXPECT_NE(std::ranges::find(c.versions, negotiatedTls(*res)), c.versions.end()) << negotiatedTls(*res);
    EXPECT_TRUE(res->body.ends_with("\r\n\r\nover TLS 1.2")) << res->body;
  }
}

// The servers offer nothing newer, at a security level that still allows the old
// versions, so only the client's own floor refuses them.
TEST(SendHttps, ServersBelowTlsOneTwoAreRefused) {
  const char* const names[] = {"VELO_TLS11_ONLY_URL", "VELO_TLS10_ONLY_URL"};
  for (const char* name : names) {
    if (tlsUrl(name).empty()) GTEST_SKIP() << name << " is not set: run under scripts/with-tls-server.sh";
  }
  // The returned text is not looked at: refusedBy already fails the test when the server is
  // reached or the error does not name the URL.
  for (const char* name : names) refusedBy(name);
}

// The exchange with a server that never finishes its answer's head, timed: it must end
// within the time limit and a small margin.
struct EndlessHeadRun {
  common::Result<HttpsResponse> result;
  std::chrono::steady_clock::duration took;
  std::string abandoned;  // what onAbandoned was told, if anything
};

EndlessHeadRun postTo(const std::string& url) {
  StringBody body("the archive bytes");
  HttpsRequest req{url, {}, &body};
  // The result needs a value before the exchange has one, so it starts as a failure that
  // SendHttps' result replaces.
  EndlessHeadRun run{common::Fail("not run"), {}, {}};
  // The callback writes into `run` through a reference, so it may be called only while postTo is
  // still running; SendHttps calls it, if at all, before it returns.
  req.onAbandoned = [&run](const std::string& what) { run.abandoned = what; };
  const auto start = std::chrono::steady_clock::now();
  run.result = SendHttps(req);
  run.took = std::chrono::steady_clock::now() - start;
  return run;
}

// With the limit of 60 s this allows 65 s. The margin has to cover the second that the WinHTTP
// client grants a cancelled call before it leaves it behind.
constexpr auto kInTime = std::chrono::milliseconds(kExchangeTimeoutMs) + std::chrono::seconds(5);

// A head that comes one byte every two seconds ends at the time limit (60 s, by design).
TEST(SendHttps, AHeadThatDripsEndsAtTheTimeLimit) {
  const std::string url = tlsUrl("VELO_TLS_DRIP_HEAD_URL");
  if (url.empty()) GTEST_SKIP() << "VELO_TLS_DRIP_HEAD_URL is not set: run under scripts/with-tls-server.sh";
  const EndlessHeadRun run = postTo(url);
  ASSERT_FALSE(run.result.ok());
  EXPECT_TRUE(run.result.error().Text().starts_with("Post \"" + url + "\": ")) << run.result.error().Text();
  EXPECT_NE(run.result.error().Text().find("timed out"), std::string::npos) << run.result.error().Text();
  EXPECT_LT(run.took, kInTime) << run.abandoned;
}

// Header lines without end end the exchange at the head limit. Last in this file: a
// client that ignores its cancellation (WinHTTP under wine) keeps reading in a worker
// left behind until the server stops, and the process's growth meanwhile would be taken
// for the head of a later exchange in this process.
TEST(SendHttps, AHeadWithoutEndEndsAtTheHeadLimit) {
  const std::string url = tlsUrl("VELO_TLS_ENDLESS_HEAD_URL");
  if (url.empty()) GTEST_SKIP() << "VELO_TLS_ENDLESS_HEAD_URL is not set: run under scripts/with-tls-server.sh";
  const EndlessHeadRun run = postTo(url);
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error().Text(), "Post \"" + url + "\": " + AnswerHeadTooLargeText());
  EXPECT_LT(run.took, kInTime) << run.abandoned;
}

}  // namespace
}  // namespace platform
