/*
 * Turns a path into its real location and kind, and a kind into words. Locate opens the path once
 * and asks that handle for both answers, so they describe the same file even if the path is
 * replaced meanwhile.
 */
#include "platform/real_path.h"

#include "platform/path_rules.h"

namespace platform {

std::string_view KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular: return "regular file";
    case FileKind::kFolder: return "folder";
    case FileKind::kPipe: return "named pipe";
    case FileKind::kSocket: return "socket";
    case FileKind::kDevice: return "device";
  }
  // A value without a case above also reads as a device.
  return "device";
}

common::Result<Location> Locate(const std::string& path) {
  auto file = File::Open(path, Access::kInspect, "realpath");
  if (!file) return common::Fail(file.error());
  const auto info = file->Stat();
  if (!info) return common::Fail(info.error());
  // A Windows pipe or device has no place in a folder tree to report.
  if (IsSpecial(info->kind) && path::kHostStyle == path::Style::kWindows) return Location{"", info->kind};
  auto real = file->FinalPath();
  if (!real) return common::Fail(real.error());
  return Location{std::move(*real), info->kind};
}

}  // namespace platform
