/*
 * Resolves an open input file's real location from its handle and path.
 */
#include "platform/file_io.h"

namespace platform {

common::Result<std::string> InputFile::FinalPath() const { return platform::FinalPath(handle_, path_); }

}  // namespace platform
