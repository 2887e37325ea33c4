// The upload task the agent sends with a request.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "common/json/record.h"

namespace model {

struct TaskInput {
  std::string RequestID;
  std::string FileServerURL;
  // The handler serves "HTTPS" only.
  std::string Protocol;
  // Paths, file-name patterns or keywords under the install root.
  std::vector<std::string> SrcPath;
  // Where the file server stores the upload.
  std::string DestPath;
};

inline auto JsonFields(const TaskInput*) {
  using common::json::Field;
  return std::tuple{Field{"requestID", &TaskInput::RequestID}, Field{"fileServerURL", &TaskInput::FileServerURL},
                    Field{"protocol", &TaskInput::Protocol}, Field{"srcPath", &TaskInput::SrcPath},
                    Field{"destPath", &TaskInput::DestPath}};
}

}  // namespace model
