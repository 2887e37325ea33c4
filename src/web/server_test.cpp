#include "web/server.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/plugin/protocol/http/request_reader.h"
#include "common/plugin/protocol/http/server_http.h"
#include "common/test_support/scoped_override.h"
#include "web/upload_handler.h"

namespace web {
namespace {

namespace protocol = common::plugin::protocol;
using common::test_support::ScopedOverride;

// Runs the dispatcher over in-memory streams with one test route at "/up".
class Dispatcher : public ::testing::Test {
 protected:
  std::string Dispatch(const std::string& request) {
    in_.str(request);
    EXPECT_TRUE(StartProcess(common::runtime::logger::Get()).ok());
    return out_.str();
  }

  // The streams come before the overrides, so they are destroyed after dispatchServer has been
  // restored and no longer holds the server built over them.
  std::istringstream in_;
  std::ostringstream out_;
  // The handler starts empty; a test whose request matches "/up" must set Handle first.
  protocol::Route route_{"/up", nullptr};
  // StartProcess sets the dispatch state; each test gets it back as it found it.
  const ScopedOverride<common::runtime::logger::Log*> logger_{dispatchLogger, nullptr};
  const ScopedOverride<std::shared_ptr<const model::PluginConfig>> config_{dispatchConfig, nullptr};
  const ScopedOverride<std::unique_ptr<protocol::Server>> server_{dispatchServer, nullptr};
  const ScopedOverride<std::string> txn_{currentTransactionID, currentTransactionID};
  const ScopedOverride<std::function<void()>> init_{
      initServer, [this] { dispatchServer = protocol::http::NewServerHTTP(in_, out_); }};
  const ScopedOverride<std::function<void()>> register_{registerUploadRoute,
                                                        [this] { dispatchServer->RegisterRoutes({&route_}); }};
};

TEST_F(Dispatcher, HandlerErrorStillSendsItsResponse) {
  // The handler returns its own transaction ID "h" and echoes the path as request ID. The expected
  // text thus shows that the query stays in Path though the route matched "/up", and that the
  // response is not rewritten with the request's "a".
  route_.Handle = [](protocol::Request& req) {
    return protocol::RouteResult{newStatusResponse("h", req.Path, "broken", 500), common::Error("broken")};
  };
  EXPECT_EQ(Dispatch("GET /up?q=1 HTTP/1.1\r\nX-Request-Id: a\r\nX-Request-Id: b\r\n\r\n"),
            "HTTP/1.1 500 Internal Server Error\r\n"
            "Connection: close\r\n"
            "Torvane-Plugin-Broker-Path: /fileUploadStatus\r\n"
            "Torvane-Plugin-Persist-Data: false\r\n"
            "X-Request-Id: h\r\n"
            "\r\n"
            R"({"requestID":"/up?q=1","status":500,"detail":"broken"})");
  EXPECT_EQ(currentTransactionID, "a");
}

TEST_F(Dispatcher, TransactionIDSetOnceFromFirstHeaderValue) {
  struct Case {
    std::string request;
    std::string txn;
  };
  // A readable request without the header sets the ID to empty, but empty input fails in
  // ReceiveRequest before the assignment, so "before" survives.
  const Case cases[] = {
      {"GET /x HTTP/1.1\r\nX-Request-Id: one\r\nX-Request-Id: two\r\n\r\n", "one"},
      {"GET /x HTTP/1.1\r\n\r\n", ""},
      {"", "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    currentTransactionID = "before";
    // Reading to the end leaves the stream's end-of-file flag set, and str() does not reset it.
    in_.clear();
    out_.str("");
    Dispatch(c.request);
    EXPECT_EQ(currentTransactionID, c.txn);
  }
}

// Input past the transport's limits ends in the transport's own error: a head too large
// as an unreadable request (500), a task body too large as an unreadable task (400).
TEST_F(Dispatcher, OversizedInputIsAnsweredWithTheTransportsError) {
  namespace http = protocol::http;
  route_.Handle = cmdHandle;
  struct Case {
    std::string request;
    std::string status;
    std::string detail;
  };
  // The fill alone is kMaxHeaderLine long, so its name pushes the line over the limit. The body
  // case merely announces one byte too many: four characters follow, so the declared length is
  // what gets refused.
  const Case cases[] = {
      {"POST /up HTTP/1.1\r\nX-Fill: " + std::string(http::kMaxHeaderLine, 'x') + "\r\n\r\n",
       "500 Internal Server Error", "header line too long"},
      {"POST /up HTTP/1.1\r\nContent-Length: " + std::to_string(http::kMaxBodyBytes + 1) + "\r\n\r\neyJ9",
       "400 Bad Request", "request body too large"},
  };
  for (const Case& c : cases) {
    in_.clear();
    out_.str("");
    const std::string answer = Dispatch(c.request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + "\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with(R"(,"detail":")" + c.detail + R"("})")) << answer;
  }
}

TEST(StatusBody, Escaping) {
  struct Case {
    std::string detail;
    std::string json;
  };
  // Markup characters and the two Unicode line separators are escaped, the invalid byte FF becomes
  // the replacement character, and valid UTF-8 such as é passes unchanged.
  const Case cases[] = {
      {"C:\\a\\b.log", R"("C:\\a\\b.log")"}, {"<a>&\"", R"("\u003ca\u003e\u0026\"")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")"},   {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xFFz", R"("a\ufffdz")"},           {"é", "\"é\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUploadStatus("r", 400, c.detail), R"({"requestID":"r","status":400,"detail":)" + c.json + "}")
        << c.detail;
  }
}

}  // namespace
}  // namespace web
