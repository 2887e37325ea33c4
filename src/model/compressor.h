// The archive writer as the upload handler sees it.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace model {

class Compressor {
 public:
  virtual ~Compressor() = default;
  // Writes the archive at archivePath holding the files in list order; empty on success.
  virtual common::Status ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) = 0;
};

}  // namespace model
