#include "upload/https/upload.h"

#include <memory>
#include <optional>
#include <string_view>

#include "base/format/format.h"
#include "common/json/json.h"
#include "common/plugin/protocol/protocol.h"
#include "common/runtime/logger/logger.h"
#include "platform/discard.h"
#include "platform/file.h"
#include "upload/https/multipart.h"

namespace upload::https {

std::function<common::Result<platform::HttpsResponse>(platform::HttpsRequest&)> doRequest = platform::SendHttps;

namespace {

using common::runtime::logger::kFileError;
// The trailing space after the error is part of the record's text.
constexpr std::string_view kCopyFailedFormat = "Failed to copy zip file content on multipart writer with error : %s ";

common::runtime::logger::Log& logger() { return common::runtime::logger::Get(); }

const std::string& txn() { return common::runtime::logger::currentTransactionID; }

// Sets a header, replacing the value of an earlier header of the same name in place.
void setHeader(std::vector<platform::HeaderField>& headers, std::string_view name, std::string value) {
  const std::string key = common::plugin::protocol::CanonicalHeaderKey(name);
  for (auto& [n, v] : headers) {
    if (n == key) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(key, std::move(value));
}

// The request cannot be built from a URL with control characters in it.
common::Status checkURL(const std::string& url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      return common::Error("parse \"" + url + "\": invalid control character in URL");
    }
  }
  return common::Ok();
}

// The POST of the multipart body, with the headers that the file server reads beside it.
platform::HttpsRequest postRequest(const std::string& url, const model::HeaderInfo& info, MultipartFileBody& body) {
  platform::HttpsRequest request{.url = url, .headers = {}, .body = &body};
  setHeader(request.headers, common::plugin::protocol::kHeaderContentType, body.ContentType());
  setHeader(request.headers, "Torvane-Agent-File-Path", info.DestPath);
  setHeader(request.headers, info.TransactionKey, info.TransactionID);
  setHeader(request.headers, "RequestID", info.RequestID);
  // A system call that would not end at the time limit is left behind; the log says so.
  request.onAbandoned = [](const std::string& what) { logger().Warn(txn(), "%s", what); };
  return request;
}

// Owns the open archive: on every exit the file is closed, then deleted.
class OpenArchive {
 public:
  OpenArchive(platform::File file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  ~OpenArchive() {
    file_.Close().IgnoreError("the archive was only read, and is deleted next");
    deleteFile(path_);
  }
  platform::File& get() { return file_; }

 private:
  platform::File file_;
  std::string path_;
};

}  // namespace

void deleteFile(const std::string& path) {
  // A scanner that opens the archive the moment it is closed does not keep it here: it
  // is moved out of its name, and a holder that shares nothing is waited for a moment.
  const common::Status err = platform::DiscardFile(path);
  if (err.ok()) return;
  // The message is complete in itself: a "%" in the path is not a placeholder.
  logger().Error(txn(), kFileError, "%s", "Failed to delete file : " + path + " error : " + err.error().Text());
}

common::Result<std::string> Impl::Upload(const std::string& path, const std::string& url,
                                         const model::HeaderInfo& info) {
  auto& log = logger();
  log.Info(txn(), "Source file name : %s", path);

  const common::Result<std::string> boundary = NewBoundary();

  auto opened = platform::File::Open(path, platform::Access::kRead);
  if (!opened) {
    log.Error(txn(), kFileError, "Failed to open file with error : %s", opened.error());
    return common::Fail(opened.error());
  }
  OpenArchive archive(std::move(*opened), path);

  if (!boundary) {
    log.Error(txn(), kFileError, "Failed writing to buffer with error : %s", boundary.error());
    return common::Fail(boundary.error());
  }

  const common::Result<platform::FileInfo> stat = archive.get().Stat();
  if (!stat) {
    log.Error(txn(), kFileError, kCopyFailedFormat, stat.error());
    return common::Fail(stat.error());
  }
  // The body is read from the archive while it is sent, never held in memory whole.
  MultipartFileBody body(*boundary, kFormField, path, archive.get(), static_cast<std::uint64_t>(stat->size));

  log.Info(txn(), "HTTPS POST url : %s", url);
  if (auto err = checkURL(url); !err.ok()) {
    log.Error(txn(), common::runtime::logger::kRequestError, "Failed HTTP Request with error : %s", err.error());
    return common::Fail(err.error());
  }

  platform::HttpsRequest request = postRequest(url, info, body);
  common::Result<platform::HttpsResponse> response = doRequest(request);
  if (!response) {
    // A failed read of the archive stops the exchange; it is reported as such.
    if (const auto& readErr = body.Failure(); !readErr.ok()) {
      log.Error(txn(), kFileError, kCopyFailedFormat, readErr.error());
      return common::Fail(readErr.error());
    }
    const std::optional<platform::HttpsResponse> none;
    log.Error(txn(), kFileError, "Failed to post file with error : %+v, resp: %+v", response.error(), none);
    return common::Fail(response.error());
  }

  if (response->statusCode != 200) {
    log.Error(txn(), common::runtime::logger::kResponseFailure, "Failed status received : %s", response->status);
    return common::Fail(common::format::Format("Transfer failed. File server status code %d", response->statusCode));
  }

  UploadDetails details;
  if (!common::json::ReadString(&details, response->body).ok()) return std::string(kUnreadableAnswerLocation);
  return details.Location;
}

}  // namespace upload::https
