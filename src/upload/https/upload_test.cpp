#include "upload/https/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/runtime/logger/logger.h"
#include "common/test_support/process_log.h"
#include "common/test_support/scoped_override.h"
#include "common/test_support/test_dir.h"
#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/wide.h"
#include "upload/https/multipart.h"

namespace upload::https {
namespace {

namespace fs = std::filesystem;
using platform::HeaderField;
using platform::HttpsRequest;
using platform::HttpsResponse;

platform::HttpsResponse answer(int code, std::string status, std::string body) {
  return HttpsResponse{code, std::move(status), {}, std::move(body)};
}

class UploadTest : public ::testing::Test {
 public:
  void SetUp() override {
    archive_ = platform::Utf8(dir_ / "AgentFile.tar.gz");
    writeArchive(content_);
  }

  // Binary mode keeps Windows from changing the line feed in the content. The temporary stream
  // closes at the end of the statement, so the file is complete before an upload opens it.
  void writeArchive(const std::string& content) {
    std::ofstream(platform::FsPath(archive_), std::ios::binary) << content;
  }

  // Reads the body the way the client does: from the start, to its end.
  common::Result<HttpsResponse> fakeSend(HttpsRequest& req) {
    ++sends_;
    sent_ = req;
    sentBody_.clear();
    if (beforeRead_) beforeRead_();
    if (auto err = req.body->Rewind(); !err.ok()) return common::Fail(err.error());
    char buf[7];
    for (;;) {
      auto n = req.body->Read(buf, sizeof buf);
      if (!n) return common::Fail(n.error());
      if (*n == 0) break;
      sentBody_.append(buf, *n);
    }
    EXPECT_EQ(sentBody_.size(), req.body->Size());
    return next_;
  }

  common::Result<std::string> upload(const model::HeaderInfo& info = {.TransactionKey = "X-Request-Id",
                                                                      .TransactionID = "tx-1",
                                                                      .RequestID = "req-1",
                                                                      .DestPath = "/dest"}) {
    return Impl().Upload(archive_, "https://files.example:8443/upload", info);
  }

  common::test_support::ScratchDir scratch_{"upload-test"};
  const fs::path& dir_ = scratch_.Root();
  std::string archive_;
  // The length of 20 is explicit because the fourth byte is NUL. The CRLF and "--" inside resemble
  // the start of a closing boundary and must be sent as plain content.
  std::string content_ = std::string("\x1f\x8b\x08\0archive\r\n--bytes", 20);
  common::Result<HttpsResponse> next_ = answer(200, "200 OK", R"({"Location":"/srv/a.tar.gz"})");
  std::function<void()> beforeRead_;
  int sends_ = 0;
  HttpsRequest sent_;
  std::string sentBody_;
  // Declared before capture_, which is constructed with it, so the stream also outlives the
  // capture on destruction.
  std::ostringstream logs_;
  const common::test_support::CaptureProcessLog capture_{logs_};
  // The lambda captures the fixture, so the override must not outlast it. As the last member it is
  // destroyed first, while the state that fakeSend uses still exists.
  const common::test_support::ScopedOverride<decltype(doRequest)> send_{
      doRequest, [this](HttpsRequest& req) { return fakeSend(req); }};
};

TEST_F(UploadTest, AnswersOnlyA200WithItsLocationOrFileUploaded) {
  struct Case {
    int code;
    std::string status;
    std::string body;
    std::string location;  // when the upload succeeds
    std::string error;     // when it fails
  };
  const Case cases[] = {
      {200, "200 OK", R"({"Location":"/srv/a.tar.gz"})", "/srv/a.tar.gz", ""},
      {200, "200 OK", R"({"location":"C:\\store\\a.tar.gz"})", R"(C:\store\a.tar.gz)", ""},
      {200, "200 OK", R"({"Location":" spaced "} and more)", " spaced ", ""},
      {200, "200 OK", R"({"Location":"/a","Error":"disk nearly full"})", "/a", ""},
      {200, "200 OK", "{}", "", ""},
      {200, "200 OK", "null", "", ""},
      {200, "200 OK", "", "FileUploaded", ""},
      {200, "200 OK", " \r\n\t", "FileUploaded", ""},
      {200, "200 OK", "<html>stored</html>", "FileUploaded", ""},
      {200, "200 OK", R"({"Location":12})", "FileUploaded", ""},
      {201, "201 Created", R"({"Location":"/a"})", "", "Transfer failed. File server status code 201"},
      {204, "204 No Content", "", "", "Transfer failed. File server status code 204"},
      {500, "500 Internal Server Error", "", "", "Transfer failed. File server status code 500"},
  };
  for (const Case& c : cases) {
    writeArchive(content_);
    logs_.str("");
    next_ = answer(c.code, c.status, c.body);
    auto got = upload();
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.body << ": " << got.error().Text();
      EXPECT_EQ(*got, c.location) << c.body;
      EXPECT_EQ(logs_.str().find("ERROR"), std::string::npos) << logs_.str();
    } else {
      ASSERT_FALSE(got.ok()) << c.status;
      EXPECT_EQ(got.error().Text(), c.error);
      EXPECT_NE(logs_.str().find("Response Failure Failed status received : " + c.status + "\n"), std::string::npos)
          << logs_.str();
    }
    EXPECT_FALSE(fs::exists(platform::FsPath(archive_))) << c.status << " " << c.body;
  }
}

TEST_F(UploadTest, SendsTheFramedArchiveWithTheFourHeadersInOrder) {
  struct Case {
    model::HeaderInfo info;
    std::vector<HeaderField> expected;  // after Content-Type
  };
  const Case cases[] = {
      {{.TransactionKey = "X-Request-Id", .TransactionID = "tx-1", .RequestID = "req-1", .DestPath = "/dest/path"},
       {{"Torvane-Agent-File-Path", "/dest/path"}, {"X-Request-Id", "tx-1"}, {"Requestid", "req-1"}}},
      {{.TransactionKey = "x-request-id", .TransactionID = "", .RequestID = "", .DestPath = ""},
       {{"Torvane-Agent-File-Path", ""}, {"X-Request-Id", ""}, {"Requestid", ""}}},
      // A transaction header that names one of the others replaces its value in place.
      {{.TransactionKey = "requestid", .TransactionID = "tx-2", .RequestID = "req-2", .DestPath = "d"},
       {{"Torvane-Agent-File-Path", "d"}, {"Requestid", "req-2"}}},
  };
  // A name with a backslash and a quote shows the escaping of the file name. Windows
  // allows no quote in a name, and there the folders' separators are backslashes.
  const bool windows = platform::path::kHostStyle == platform::path::Style::kWindows;
  archive_ = platform::Utf8(dir_ / (windows ? "weird.tar.gz" : "we\"ird\\name.tar.gz"));
  ASSERT_NE(archive_.find('\\'), std::string::npos);
  for (const Case& c : cases) {
    writeArchive(content_);
    ASSERT_TRUE(upload(c.info).ok());
    ASSERT_EQ(sends_ > 0, true);
    EXPECT_EQ(sent_.url, "https://files.example:8443/upload");
    ASSERT_EQ(sent_.headers.size(), c.expected.size() + 1);
    const std::string contentType = sent_.headers[0].second;
    EXPECT_EQ(sent_.headers[0].first, "Content-Type");
    ASSERT_TRUE(contentType.starts_with("multipart/form-data; boundary=")) << contentType;
    const std::string boundary = contentType.substr(30);
    EXPECT_EQ(boundary.size(), 60U);
    EXPECT_EQ(std::vector<HeaderField>(sent_.headers.begin() + 1, sent_.headers.end()), c.expected);

    std::string escaped;
    for (const char ch : archive_) {
      if (ch == '\\' || ch == '"') escaped += '\\';
      escaped += ch;
    }
    EXPECT_EQ(sentBody_, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"" +
                             escaped + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content_ + "\r\n--" +
                             boundary + "--\r\n");
    EXPECT_FALSE(fs::exists(platform::FsPath(archive_)));
  }
  EXPECT_NE(logs_.str().find("Source file name : " + archive_ + "\n"), std::string::npos) << logs_.str();
  EXPECT_NE(logs_.str().find("HTTPS POST url : https://files.example:8443/upload\n"), std::string::npos);
}

TEST_F(UploadTest, AMissingArchiveSendsNothing) {
  fs::remove(platform::FsPath(archive_));
  auto got = upload();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(platform::IsNotExist(got.error())) << got.error().Text();
  const std::optional<int> code = platform::SystemCode(got.error());
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(got.error().Text(), "open " + archive_ + ": " + platform::SystemMessage(*code));
  EXPECT_EQ(sends_, 0);
  EXPECT_NE(logs_.str().find("File Error Failed to open file with error : open " + archive_), std::string::npos)
      << logs_.str();
  EXPECT_EQ(logs_.str().find("Failed to delete"), std::string::npos) << logs_.str();
}

TEST_F(UploadTest, EveryFailureAfterTheOpenDeletesTheArchive) {
  struct Case {
    std::string name;
    std::string url;
    std::function<void(UploadTest&)> arrange;
    std::string error;
    std::string logged;
    int sends;
  };
  const Case cases[] = {
      {"exchange fails", "https://files.example/u",
       [](UploadTest& t) { t.next_ = common::Fail("Post \"https://files.example/u\": connection refused"); },
       "Post \"https://files.example/u\": connection refused",
       "File Error Failed to post file with error : Post \"https://files.example/u\": connection refused, resp: "
       "<nil>\n",
       1},
      {"URL does not parse", "https://files.example/a\nb", [](UploadTest&) {},
       "parse \"https://files.example/a\nb\": invalid control character in URL",
       "Request Error Failed HTTP Request with error : parse \"https://files.example/a", 0},
      {"archive shrinks while it is sent", "https://files.example/u",
       [](UploadTest& t) { t.beforeRead_ = [&t] { fs::resize_file(platform::FsPath(t.archive_), 3); }; },
       "unexpected EOF",
       "File Error Failed to copy zip file content on multipart writer with error : unexpected EOF \n", 1},
  };
  for (const Case& c : cases) {
    writeArchive(content_);
    logs_.str("");
    sends_ = 0;
    beforeRead_ = nullptr;
    c.arrange(*this);
    auto got = Impl().Upload(archive_, c.url, {"X-Request-Id", "tx", "req", "d"});
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.error) << c.name;
    EXPECT_NE(logs_.str().find(c.logged), std::string::npos) << c.name << "\n" << logs_.str();
    EXPECT_EQ(sends_, c.sends) << c.name;
    EXPECT_FALSE(fs::exists(platform::FsPath(archive_))) << c.name;
  }
}

TEST_F(UploadTest, AFailedDeletionIsLoggedAndChangesNothing) {
  // The open archive is still readable, on Windows too: it is opened sharing deletion.
  beforeRead_ = [this] { fs::remove(platform::FsPath(archive_)); };
  auto got = upload();
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "/srv/a.tar.gz");
  EXPECT_NE(sentBody_.find(content_), std::string::npos) << "the whole archive was sent";
  // The same removal, made again now, fails as the upload's did.
  const common::Status again = platform::RemoveFile(archive_);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(platform::IsNotExist(again.error())) << again.error().Text();
  EXPECT_EQ(again.error().Text(),
            "remove " + archive_ + ": " + platform::SystemMessage(*platform::SystemCode(again.error())));
  EXPECT_NE(
      logs_.str().find("File Error Failed to delete file : " + archive_ + " error : " + again.error().Text() + "\n"),
      std::string::npos)
      << logs_.str();
}

// An install folder named in Japanese and an archive named with an umlaut: the upload
// opens, sends and deletes that very file.
TEST_F(UploadTest, ArchiveBelowANonAsciiFolder) {
  const std::string folder = platform::Utf8(dir_) + "/\xE8\xA8\xAD\xE5\xAE\x9A";
  fs::create_directories(platform::FsPath(folder));
  archive_ = folder + "/M\xC3\xBCller.tar.gz";
  writeArchive(content_);
  auto got = upload();
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "/srv/a.tar.gz");
  EXPECT_NE(sentBody_.find("filename=\"" + EscapeQuotes(archive_) + "\"\r\n"), std::string::npos) << sentBody_;
  EXPECT_NE(sentBody_.find(content_), std::string::npos);
  EXPECT_FALSE(fs::exists(platform::FsPath(archive_)));
  EXPECT_TRUE(fs::is_empty(platform::FsPath(folder)));
  EXPECT_EQ(logs_.str().find("Failed"), std::string::npos) << logs_.str();
}

}  // namespace
}  // namespace upload::https
