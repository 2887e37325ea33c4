#include "platform/real_path.h"

#include <iterator>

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
  if (IsSpecial(info->kind) && path::kHostStyle == path::Style::kWindows) return Location{"", info->kind, {}};
  auto names = file->FinalPaths();
  if (!names) return common::Fail(names.error());
  Location where{std::move(names->front()), info->kind, {}};
  where.aliases.assign(std::make_move_iterator(names->begin() + 1), std::make_move_iterator(names->end()));
  return where;
}

}  // namespace platform
