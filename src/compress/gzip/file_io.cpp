/*
 * Tells an input file's kind and final path by handing its handle and path to the platform layer.
 */
#include "compress/gzip/file_io.h"

namespace compress::gzip {

common::Result<platform::FileKind> InputFile::Kind() const { return platform::HandleKind(handle_, path_); }

common::Result<std::string> InputFile::FinalPath() const { return platform::FinalPath(handle_, path_); }

}  // namespace compress::gzip
