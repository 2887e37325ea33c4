// The service that sends the archive to the file server.
#pragma once

#include <string>

#include "base/error.h"
#include "model/header_info.h"

namespace model {

class Fileuploader {
 public:
  virtual ~Fileuploader() = default;
  // Sends the file at `path` to `url` with the headers of `info`; returns where the
  // file server stored it, or the error the agent is told about.
  virtual common::Result<std::string> Upload(const std::string& path, const std::string& url,
                                             const HeaderInfo& info) = 0;
};

}  // namespace model
