#include "common/app/app.h"

namespace common::app {

namespace {

// The file version information of the executable. The version numbers are those of
// this release; the description, copyright and file name are the build's settings.
constexpr std::string_view kMetadata = R"({
  "FixedFileInfo": {
    "FileVersion": {"Major": 1, "Minor": 0, "Patch": 665, "Build": 0},
    "ProductVersion": {"Major": 1, "Minor": 0, "Patch": 665, "Build": 0},
    "FileType": "01"
  },
  "StringFileInfo": {
    "FileDescription": "Upload plugin of the velo-dray management agent",
    "LegalCopyright": "Copyright (c) Orvandelium. All rights reserved.",
    "OriginalFilename": "velo-dray-plugin.exe",
    "ProductVersion": "1.0.665",
    "ProductName": "Orvandelium"
  },
  "VarFileInfo": {
    "Translation": {"LangID": "0409"}
  }
})";

}  // namespace

std::string_view MetadataText() { return kMetadata; }
std::string_view BuildSHA() { return VELO_BUILD_SHA; }
std::string_view CompileTime() { return VELO_BUILD_TIME; }

}  // namespace common::app
