#include "platform/discard.h"
#include "platform/files.h"

namespace platform {

// An unlink frees the name whoever holds the file, and a create never meets a holder.

common::Status DiscardFile(const std::string& path) { return RemoveFile(path); }

common::Result<File> CreateReplacing(const std::string& path) { return File::Open(path, Access::kCreate); }

std::vector<std::string> ClearDiscarded(const std::string&) { return {}; }

}  // namespace platform
