#include "common/app/app.h"

namespace common::app {

namespace {

// The file version information of the executable, from metadata.json: the same text
// makes the Windows version resource, so both always agree.
constexpr std::string_view kMetadata =
#include "common/app/metadata.inc"
    ;

// The source revision, written by the build each time it changes.
constexpr std::string_view kBuildSHA =
#include "common/app/build_sha.inc"
    ;

}  // namespace

std::string_view MetadataText() { return kMetadata; }
std::string_view BuildSHA() { return kBuildSHA; }
std::string_view CompileTime() { return VELO_BUILD_TIME; }

}  // namespace common::app
