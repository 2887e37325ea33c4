// The archive writer as the upload handler sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace model {

// The answer when a task yields no file to upload: nothing matched, or every file that
// matched was left out of the archive.
inline constexpr std::string_view kFileNotFound = "File not found";

// The record of a source that is not archived: "File Error", this format, the path and
// the reason ("it is a named pipe", ...). Written by the archive writer and by the
// resolution of the sources alike.
inline constexpr std::string_view kLeftOutFormat = "Source file %s left out: %s";

// The reason given for a named pipe, socket or device: "it is a named pipe".
inline std::string SpecialFileReason(platform::FileKind kind) {
  return "it is a " + std::string(platform::KindName(kind));
}

class Compressor {
 public:
  virtual ~Compressor() = default;
  // Writes the archive at archivePath holding the files in list order; empty on success.
  // An archive that would hold none of a non-empty list fails with kFileNotFound.
  virtual common::Status ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) = 0;
};

}  // namespace model
