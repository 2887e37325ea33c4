#include "platform/files.h"

#include "platform/path_rules.h"

namespace platform {

common::Status MakeFolders(const std::string& path, int mode) {
  if (path.empty() || IsFolder(path)) return std::nullopt;
  // The parent is the text before the last element, taken as written: cleaning it
  // could change which folder is meant.
  size_t end = path.size();
  while (end > 0 && path::IsSeparator(path[end - 1], path::kHostStyle)) --end;
  size_t start = end;
  while (start > 0 && !path::IsSeparator(path[start - 1], path::kHostStyle)) --start;
  if (start > 1) {
    if (auto err = MakeFolders(path.substr(0, start - 1), mode)) return err;
  }
  common::Status err = MakeFolder(path, mode);
  // Someone else may have made it meanwhile.
  if (err && IsFolder(path)) return std::nullopt;
  return err;
}

}  // namespace platform
