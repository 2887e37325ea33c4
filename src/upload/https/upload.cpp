#include "upload/https/upload.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "common/format/format.h"
#include "common/json/json.h"
#include "common/plugin/protocol/protocol.h"
#include "common/runtime/logger/logger.h"
#include "platform/files.h"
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
  return std::nullopt;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Owns the open archive: on every exit the file is closed, then deleted.
class OpenArchive {
 public:
  OpenArchive(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  ~OpenArchive() {
    file_.reset();
    deleteFile(path_);
  }
  std::FILE* get() const { return file_.get(); }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string path_;
};

}  // namespace

void deleteFile(const std::string& path) {
  const common::Status err = platform::RemoveFile(path);
  if (!err) return;
  // The message is complete in itself: a "%" in the path is not a placeholder.
  logger().Error(txn(), kFileError, "%s", "Failed to delete file : " + path + " error : " + err->Text());
}

common::Result<std::string> Impl::Upload(const std::string& path, const std::string& url,
                                         const model::HeaderInfo& info) {
  auto& log = logger();
  log.Info(txn(), "Source file name : %s", path);

  const common::Result<std::string> boundary = NewBoundary();

  const common::Result<std::FILE*> opened = platform::OpenForReading(path);
  if (!opened) {
    log.Error(txn(), kFileError, "Failed to open file with error : %s", opened.error());
    return common::Fail(opened.error());
  }
  const OpenArchive archive(*opened, path);

  if (!boundary) {
    log.Error(txn(), kFileError, "Failed writing to buffer with error : %s", boundary.error());
    return common::Fail(boundary.error());
  }

  const common::Result<std::uint64_t> size = platform::FileSize(path);
  if (!size) {
    log.Error(txn(), kFileError, kCopyFailedFormat, size.error());
    return common::Fail(size.error());
  }
  // The body is read from the archive while it is sent, never held in memory whole.
  MultipartFileBody body(*boundary, kFormField, path, archive.get(), *size);

  log.Info(txn(), "HTTPS POST url : %s", url);
  if (auto err = checkURL(url)) {
    log.Error(txn(), common::runtime::logger::kRequestError, "Failed HTTP Request with error : %s", *err);
    return common::Fail(*err);
  }

  platform::HttpsRequest request{url, {}, &body};
  setHeader(request.headers, "Content-Type", body.ContentType());
  setHeader(request.headers, "Torvane-Agent-File-Path", info.DestPath);
  setHeader(request.headers, info.TransactionKey, info.TransactionID);
  setHeader(request.headers, "RequestID", info.RequestID);

  common::Result<platform::HttpsResponse> response = doRequest(request);
  if (!response) {
    // A failed read of the archive stops the exchange; it is reported as such.
    if (const auto& readErr = body.Failure()) {
      log.Error(txn(), kFileError, kCopyFailedFormat, *readErr);
      return common::Fail(*readErr);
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
  if (common::json::ReadString(&details, response->body)) return std::string(kUnreadableAnswerLocation);
  return details.Location;
}

}  // namespace upload::https
