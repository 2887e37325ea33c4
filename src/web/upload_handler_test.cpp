#include "web/upload_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/base64/base64.h"
#include "common/test_support/process_log.h"
#include "common/test_support/scoped_override.h"
#include "common/test_support/test_dir.h"
#include "upload/https/upload.h"
#include "web/archive.h"
#include "web/paths.h"
#include "web/server.h"

namespace web {
namespace {

namespace fs = std::filesystem;
using common::test_support::CaptureProcessLog;
using common::test_support::ScopedOverride;
namespace protocol = common::plugin::protocol;

struct Case {
  std::string name;
  std::optional<std::string> task;  // the task's JSON; none for a request without one
  int status;
  // The exact detail of the body; for a status other than 200 also the error's text.
  std::string detail;
  std::string requestID;
  // True where the handler stops between writing the archive and uploading it.
  bool archiveLeft = false;
};

// A fragment without braces: a task ends its own fields with a comma, appends this and adds the
// closing brace.
const std::string kOK = R"("fileServerURL":"https://files.example/up","destPath":"/dest")";

class CmdHandleTest : public ::testing::Test {
 public:
  // Tasks name their source as "logs/a.log", and that file lies under the folder two levels above
  // wd_, so the depth of this tree matters to resolution. The "temp" folder is not made here; a
  // run creates it.
  void SetUp() override {
    base_ = common::test_support::TestDir("cmdhandle");
    wd_ = base_ / "Orvandelium" / "plugins" / "upload";
    fs::create_directories(wd_);
    fs::create_directories(base_ / "Orvandelium" / "logs");
    std::ofstream(base_ / "Orvandelium" / "logs" / "a.log") << "log line\n";
    archive_ = wd_ / "temp" / "AgentFile.tar.gz";
  }
  void TearDown() override { fs::remove_all(base_); }

  // The request's own ID "own-tx" differs from the default header value, so an answer shows which
  // of the two was used. An empty txn sets the header without values.
  protocol::RouteResult handle(const std::optional<std::string>& task, std::vector<std::string> txn = {"tx-1"}) {
    protocol::Request req;
    req.Headers[std::string(protocol::kHeaderRequestID)] = std::move(txn);
    if (task) req.Headers[std::string(protocol::kHeaderTaskInput)] = {common::base64::Encode(*task)};
    req.TransactionID = "own-tx";
    return cmdHandle(req);
  }

  static std::string body(protocol::Response& res) {
    std::string out;
    EXPECT_TRUE(protocol::ReadAll(*res.Body, out).ok());
    return out;
  }

  fs::path base_, wd_, archive_;
  // Headers of the latest send, recorded even when that send is made to fail.
  std::vector<platform::HeaderField> sent_;
  // Empty lets the send succeed; other text becomes its error.
  std::string sendError_;
  // Declared before capture_, which is given this stream and so must be destroyed first.
  std::ostringstream logs_;
  const CaptureProcessLog capture_{logs_};
  const ScopedOverride<decltype(getWorkingDir)> workingDir_{
      getWorkingDir, [this]() -> common::Result<std::string> { return wd_.string(); }};
  const ScopedOverride<decltype(upload::https::doRequest)> send_{
      upload::https::doRequest, [this](platform::HttpsRequest& req) -> common::Result<platform::HttpsResponse> {
        sent_ = req.headers;
        if (!sendError_.empty()) return common::Fail(sendError_);
        return platform::HttpsResponse{200, "200 OK", {}, R"({"Location":"/srv/x.tar.gz"})"};
      }};
};

TEST_F(CmdHandleTest, AnswersEveryOutcomeWithItsStatusDetailAndError) {
  const Case cases[] = {
      {"no task", std::nullopt, 400, "TaskInputEmpty", ""},
      {"empty protocol and no sources", R"({"requestID":"r1","protocol":"","srcPath":[]})", 400,
       "Protocol is empty in input", "r1"},
      {"null document", "null", 400, "Protocol is empty in input", ""},
      {"no sources", R"({"requestID":"r2","protocol":"HTTPS","srcPath":[]})", 400, "No source files received in input",
       "r2"},
      {"nothing resolves", R"({"requestID":"r3","protocol":"HTTPS","srcPath":["logs/*.none"],)" + kOK + "}", 500,
       "File not found", "r3"},
      {"lower-case protocol", R"({"requestID":"r4","protocol":"https","srcPath":["logs/a.log"],)" + kOK + "}", 501,
       "UploadServiceNotImplemented", "r4", true},
      {"blank protocol", R"({"requestID":"r5","protocol":" ","srcPath":["logs/a.log"],)" + kOK + "}", 501,
       "UploadServiceNotImplemented", "r5", true},
      {"uploaded", R"({"requestID":"r6","protocol":"HTTPS","srcPath":["logs/a.log"],)" + kOK + "}", 200,
       "FileUploaded: /srv/x.tar.gz", "r6"},
  };
  for (const Case& c : cases) {
    fs::remove_all(wd_ / "temp");
    auto res = handle(c.task);
    EXPECT_EQ(res.Response.Status, c.status) << c.name;
    EXPECT_EQ(res.Response.TransactionID, "tx-1") << c.name;
    EXPECT_EQ(body(res.Response), EncodeUploadStatus(c.requestID, c.status, c.detail)) << c.name;
    if (c.status == 200) {
      EXPECT_TRUE(res.Err.ok()) << c.name;
    } else {
      ASSERT_FALSE(res.Err.ok()) << c.name;
      EXPECT_EQ(res.Err.error().Text(), c.detail) << c.name;
    }
    EXPECT_EQ(fs::exists(archive_), c.archiveLeft) << c.name;
  }
}

TEST_F(CmdHandleTest, AWrongTypedProtocolKeepsTheDecodedRequestID) {
  auto res = handle(R"({"requestID":"r7","protocol":5,"srcPath":["logs/a.log"]})");
  EXPECT_EQ(res.Response.Status, 400);
  ASSERT_FALSE(res.Err.ok());
  EXPECT_EQ(body(res.Response), EncodeUploadStatus("r7", 400, res.Err.error().Text()));
}

TEST_F(CmdHandleTest, TheTransactionIDFallsBackToTheRequestsOwnAndReachesTheFileServer) {
  struct TxnCase {
    std::vector<std::string> header;
    std::string expected;
  };
  // Only the first header value counts: with {"", "later"} the second is ignored and the request's
  // own ID is used, just as for a header without values.
  const TxnCase cases[] = {{{"tx-9"}, "tx-9"}, {{}, "own-tx"}, {{"", "later"}, "own-tx"}};
  for (const TxnCase& c : cases) {
    auto res = handle(R"({"requestID":"r8","protocol":"HTTPS","srcPath":["logs/a.log"],)" + kOK + "}", c.header);
    EXPECT_EQ(res.Response.Status, 200);
    EXPECT_EQ(res.Response.TransactionID, c.expected);
    const std::vector<platform::HeaderField> expected{
        {"Torvane-Agent-File-Path", "/dest"}, {"X-Request-Id", c.expected}, {"Requestid", "r8"}};
    // Four headers are expected, but the first is left out of the comparison; the other three must
    // match in order. The size is asserted first because begin() + 1 needs an element.
    ASSERT_EQ(sent_.size(), 4U);
    EXPECT_EQ(std::vector<platform::HeaderField>(sent_.begin() + 1, sent_.end()), expected);
  }
}

TEST_F(CmdHandleTest, FailuresOfTheArchiveAndTheUpload) {
  const std::string task = R"({"requestID":"r9","protocol":"HTTPS","srcPath":["logs/a.log"],)" + kOK + "}";
  // The working directory is a file: the archive folder cannot be made in it.
  std::ofstream(wd_.parent_path() / "not-a-folder") << "x";
  auto blocked = [&] {
    const ScopedOverride intoAFile(getWorkingDir, [this]() -> common::Result<std::string> {
      return (wd_.parent_path() / "not-a-folder").string();
    });
    return handle(task);
  }();
  ASSERT_FALSE(blocked.Err.ok());
  EXPECT_EQ(blocked.Response.Status, 500);
  EXPECT_EQ(body(blocked.Response),
            EncodeUploadStatus("r9", 500, "OutputZipfileCreateError : " + blocked.Err.error().Text()));
  EXPECT_FALSE(blocked.Err.error().Text().starts_with("OutputZipfileCreateError"));
  EXPECT_NE(logs_.str().find("File Error Error in createOutputZip: " + blocked.Err.error().Text() + "\n"),
            std::string::npos)
      << logs_.str();

  // A file where the archive belongs: the folder is there, the archive cannot be written.
  std::ofstream(wd_ / "temp") << "in the way";
  auto unwritable = handle(task);
  ASSERT_FALSE(unwritable.Err.ok());
  EXPECT_EQ(unwritable.Response.Status, 500);
  EXPECT_EQ(body(unwritable.Response), EncodeUploadStatus("r9", 500, unwritable.Err.error().Text()));
  fs::remove(wd_ / "temp");

  sendError_ = "Post \"https://files.example/up\": connection refused";
  auto failed = handle(task);
  EXPECT_EQ(failed.Response.Status, 500);
  ASSERT_FALSE(failed.Err.ok());
  EXPECT_EQ(failed.Err.error().Text(), sendError_);
  EXPECT_EQ(body(failed.Response), EncodeUploadStatus("r9", 500, sendError_));
  EXPECT_FALSE(fs::exists(archive_));
}

// Runs sharing a working directory take turns with the archive: a run waits while
// another holds its lock, and holds it itself through the upload.
TEST_F(CmdHandleTest, TheArchiveIsWrittenAndUploadedUnderItsLock) {
  const std::string task = R"({"requestID":"r10","protocol":"HTTPS","srcPath":["logs/a.log"],)" + kOK + "}";
  fs::create_directories(wd_ / "temp");
  const std::string lockPath = archiveLockPath((wd_ / "temp" / "AgentFile.tar.gz").string());
  auto other = platform::FileLock::Acquire(lockPath);
  ASSERT_TRUE(other.ok()) << other.error().Text();
  std::optional<platform::FileLock> otherRun(std::move(*other));

  std::atomic<bool> released = false;
  std::atomic<bool> sentBeforeRelease = false;
  std::atomic<bool> lockedDuringUpload = false;
  upload::https::doRequest = [&](platform::HttpsRequest&) -> common::Result<platform::HttpsResponse> {
    sentBeforeRelease = !released;
    auto probe = platform::FileLock::TryAcquire(lockPath);
    lockedDuringUpload = probe.ok() && !probe->has_value();
    return platform::HttpsResponse{200, "200 OK", {}, R"({"Location":"/srv/x.tar.gz"})"};
  };
  std::optional<protocol::RouteResult> result;
  std::thread run([&] { result = handle(task); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(archive_)) << "the archive was written while another run held it";
  released = true;
  otherRun.reset();
  run.join();

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Response.Status, 200);
  EXPECT_FALSE(sentBeforeRelease);
  EXPECT_TRUE(lockedDuringUpload) << "the lock was not held through the upload";
  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_NE(logs_.str().find("Waiting for another run to finish with " + archivePath(wd_.string())), std::string::npos)
      << logs_.str();
  auto after = platform::FileLock::TryAcquire(lockPath);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->has_value()) << "the lock outlived the run";
}

}  // namespace
}  // namespace web
