// The uploader: posts the archive to the file server as one multipart/form-data
// request over HTTPS, reads where the server stored it, and deletes the archive.
#pragma once

#include <functional>
#include <string>
#include <tuple>

#include "base/error.h"
#include "common/json/record.h"
#include "model/fileuploader.h"
#include "platform/https_client.h"

namespace upload::https {

// The file server's answer. Keys match the member names without regard to case.
struct UploadDetails {
  std::string Location;  // where the server stored the file; what Upload returns
  std::string Error;     // read with the answer, never acted on
};

inline auto JsonFields(const UploadDetails*) {
  using common::json::Field;
  return std::tuple{Field{"Location", &UploadDetails::Location}, Field{"Error", &UploadDetails::Error}};
}

// The form field that carries the archive.
inline constexpr std::string_view kFormField = "uploadfile";
// What Upload returns when the server answered 200 with something that is not a
// readable UploadDetails.
inline constexpr std::string_view kUnreadableAnswerLocation = "FileUploaded";

class Impl final : public model::Fileuploader {
 public:
  // Sends the archive at `path` to `url`. Once the archive is open it is closed and
  // deleted on every exit. Fails with the open, read, URL or exchange error, or with
  // "Transfer failed. File server status code %d" for any status but 200.
  common::Result<std::string> Upload(const std::string& path, const std::string& url,
                                     const model::HeaderInfo& info) override;
};

// The send operation; tests replace it and restore it.
extern std::function<common::Result<platform::HttpsResponse>(platform::HttpsRequest&)> doRequest;

// Removes the file; a failure is logged and otherwise ignored.
void deleteFile(const std::string& path);

}  // namespace upload::https
