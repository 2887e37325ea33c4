#include "platform/file_io.h"

namespace platform {

common::Result<FileKind> InputFile::Kind() const { return HandleKind(handle_, path_); }

common::Result<std::string> InputFile::FinalPath() const { return platform::FinalPath(handle_, path_); }

}  // namespace platform
