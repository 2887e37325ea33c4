#include "platform/files.h"

#include "platform/path_rules.h"

namespace platform {

namespace {

// What the file at path reports of itself; nothing is read, so a file whose content
// cannot be read still answers.
common::Result<FileInfo> Inspect(const std::string& path) {
  auto file = File::Open(path, Access::kInspect, "stat");
  if (!file) return common::Fail(file.error());
  return file->Stat();
}

}  // namespace

common::Result<std::uint64_t> FileSize(const std::string& path) {
  const auto info = Inspect(path);
  if (!info) return common::Fail(info.error());
  return static_cast<std::uint64_t>(info->size);
}

common::Result<int> FileMode(const std::string& path) {
  const auto info = Inspect(path);
  if (!info) return common::Fail(info.error());
  return static_cast<int>(info->mode & 07777);
}

common::Status MakeFolders(const std::string& path, int mode, FolderMode rule) {
  if (path.empty() || IsFolder(path)) return common::Ok();
  // The parent is the text before the last element, taken as written: cleaning it
  // could change which folder is meant.
  size_t end = path.size();
  while (end > 0 && path::IsSeparator(path[end - 1], path::kHostStyle)) --end;
  size_t start = end;
  while (start > 0 && !path::IsSeparator(path[start - 1], path::kHostStyle)) --start;
  if (start > 1) {
    if (auto err = MakeFolders(path.substr(0, start - 1), mode, rule); !err.ok()) return err;
  }
  if (common::Status err = MakeFolder(path, mode); !err.ok()) {
    // Someone else may have made it meanwhile.
    if (IsFolder(path)) return common::Ok();
    return err;
  }
  if (rule == FolderMode::kExact) SetFileMode(path, mode).IgnoreError("the folder is there, which is what was asked");
  return common::Ok();
}

}  // namespace platform
