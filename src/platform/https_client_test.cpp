// The exchange as a plain-HTTP server on 127.0.0.1 sees it. Certificate checks are
// covered by the end-to-end suite, which runs a real TLS server with a test CA.
#if !defined(_WIN32)

#include "platform/https_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// A string body; counts rewinds so a resend can be seen.
class StringBody final : public BodySource {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  std::uint64_t Size() const override { return data_.size(); }
  common::Result<std::size_t> Read(char* out, std::size_t size) override {
    if (failAt_ && pos_ >= *failAt_) return common::Fail("disk on fire");
    const std::size_t n = std::min(size, data_.size() - pos_);
    data_.copy(out, n, pos_);
    pos_ += n;
    return n;
  }
  common::Status Rewind() override {
    pos_ = 0;
    return std::nullopt;
  }
  std::optional<std::size_t> failAt_;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

int listenLocal(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 16), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Answers each connection with the next scripted answer and keeps the raw requests.
class LocalServer {
 public:
  explicit LocalServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    fd_ = listenLocal(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Valid once the exchange has returned.
  const std::vector<std::string>& Requests() const { return requests_; }

 private:
  void serve() {
    for (const std::string& answer : answers_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      requests_.push_back(readRequest(c));
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  static std::string readRequest(int c) {
    std::string in;
    char buf[65536];
    size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      const auto end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        const auto cl = in.find("Content-Length: ");
        want = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0);
      }
    }
    return in;
  }

  std::vector<std::string> answers_;
  std::vector<std::string> requests_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string answer(const std::string& statusLine, const std::string& extra, const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(SendHttps, SendsHeadersInOrderExactLengthAndNoExpect) {
  LocalServer server({answer("200 OK", "X-Answer: yes\r\n", R"({"Location":"/srv/a"})")});
  const std::string payload(3 << 20, 'p');  // large enough that curl would ask for 100-continue
  StringBody body(payload);
  HttpsRequest req{server.Url("/upload?x=1"),
                   {{"Content-Type", "multipart/form-data; boundary=b"},
                    {"Torvane-Agent-File-Path", ""},
                    {"X-Request-Id", "tx-1"},
                    {"Requestid", "req-1"}},
                   &body};
  auto res = SendHttps(req);
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  EXPECT_EQ(res->statusCode, 200);
  EXPECT_EQ(res->status, "200 OK");
  EXPECT_EQ(res->body, R"({"Location":"/srv/a"})");
  EXPECT_NE(std::find(res->headers.begin(), res->headers.end(), HeaderField{"X-Answer", "yes"}), res->headers.end());

  ASSERT_EQ(server.Requests().size(), 1U);
  const std::string& raw = server.Requests()[0];
  const auto end = raw.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::string head = raw.substr(0, end + 2);
  EXPECT_TRUE(head.starts_with("POST /upload?x=1 HTTP/1.1\r\nHost: 127.0.0.1:")) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(payload.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: multipart/form-data; boundary=b\r\n"
                      "Torvane-Agent-File-Path:\r\n"
                      "X-Request-Id: tx-1\r\n"
                      "Requestid: req-1\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept:"), std::string::npos) << head;
  EXPECT_NE(head.find("Accept-Encoding: gzip\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  EXPECT_TRUE(raw.substr(end + 4) == payload);
}

TEST(SendHttps, RedirectsThatKeepTheMethodResendTheWholeBody) {
  struct Case {
    std::string status;
    bool resent;
  };
  const Case cases[] = {{"307 Temporary Redirect", true}, {"308 Permanent Redirect", true}, {"303 See Other", false}};
  for (const Case& c : cases) {
    LocalServer server({answer(c.status, "Location: /second\r\n", ""), answer("200 OK", "", "done")});
    StringBody body("the archive bytes");
    HttpsRequest req{server.Url("/first"), {{"Content-Type", "text/plain"}}, &body};
    auto res = SendHttps(req);
    ASSERT_TRUE(res.has_value()) << c.status << ": " << res.error().Text();
    EXPECT_EQ(res->status, "200 OK") << c.status;
    EXPECT_EQ(res->body, "done") << c.status;
    ASSERT_EQ(server.Requests().size(), 2U) << c.status;
    const std::string& second = server.Requests()[1];
    if (c.resent) {
      EXPECT_TRUE(second.starts_with("POST /second HTTP/1.1\r\n")) << second;
      EXPECT_TRUE(second.ends_with("\r\n\r\nthe archive bytes")) << second;
    } else {
      EXPECT_TRUE(second.starts_with("GET /second HTTP/1.1\r\n")) << second;
      EXPECT_TRUE(second.ends_with("\r\n\r\n")) << second;
    }
  }
}

TEST(SendHttps, AnswersOtherThan200AreReturnedNotFailed) {
  for (const std::string status : {"201 Created", "204 No Content", "500 Internal Server Error"}) {
    LocalServer server({answer(status, "", status.starts_with("204") ? "" : "ignored")});
    StringBody body("x");
    HttpsRequest req{server.Url("/"), {}, &body};
    auto res = SendHttps(req);
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    EXPECT_EQ(res->status, status);
    EXPECT_EQ(res->statusCode, std::stoi(status));
  }
}

TEST(SendHttps, FailuresNameTheUrlAndTheCause) {
  int closedPort = 0;
  ::close(listenLocal(closedPort));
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
      {refused, {{"RequestID", "a\r\nInjected: 1"}}, "Post \"" + refused + "\": ",
       "invalid header field value for \"RequestID\""},
  };
  for (const Case& c : cases) {
    StringBody body("x");
    HttpsRequest req{c.url, c.headers, &body};
    auto res = SendHttps(req);
    ASSERT_FALSE(res.has_value()) << c.url;
    EXPECT_TRUE(res.error().Text().starts_with(c.expectedStart)) << res.error().Text();
    EXPECT_NE(res.error().Text().find(c.expectedPart), std::string::npos) << res.error().Text();
  }
}

TEST(SendHttps, StopsAfterTenRedirectsInARow) {
  std::vector<std::string> answers(11, answer("307 Temporary Redirect", "Location: /again\r\n", ""));
  LocalServer server(answers);
  StringBody body("x");
  HttpsRequest req{server.Url("/"), {}, &body};
  auto res = SendHttps(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_NE(res.error().Text().find("10"), std::string::npos) << res.error().Text();
  EXPECT_EQ(server.Requests().size(), 11U);
}

TEST(SendHttps, ABodyThatFailsToReadFailsWithItsOwnError) {
  LocalServer server({answer("200 OK", "", "")});
  StringBody body(std::string(1 << 20, 'b'));
  body.failAt_ = 1000;
  HttpsRequest req{server.Url("/"), {}, &body};
  auto res = SendHttps(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "disk on fire");
}

}  // namespace
}  // namespace platform

#endif
