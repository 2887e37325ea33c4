// The archive writer as the upload handler sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace model {

// The answer when a task yields no file to upload: nothing matched, or every file that
// matched was left out of the archive.
inline constexpr std::string_view kFileNotFound = "File not found";

class Compressor {
 public:
  virtual ~Compressor() = default;
  // Writes the archive at archivePath holding the files in list order; empty on success.
  // An archive that would hold none of a non-empty list fails with kFileNotFound.
  virtual common::Status ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) = 0;
};

}  // namespace model
