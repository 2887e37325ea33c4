// Where a file really lies: the location the system reports for it once every link,
// junction and ".." has been followed, and what kind of thing it is. Used to keep the
// sources of an archive inside the folders they were taken from, and to keep pipes and
// devices from ever being read.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace platform {

struct Location {
  std::string path;  // absolute, in the host's form; empty for a Windows pipe or device
  FileKind kind = FileKind::kRegular;
  // The same place by its other names (File::FinalPaths after the first): on Windows
  // through the other folders its volume is mounted at.
  std::vector<std::string> aliases;
};

// The real location of what path names. The path is opened for inspection only
// (Access::kInspect), so a pipe or a device is never read, and the open file is asked
// for its final paths. Fails with a "realpath" error, e.g. for a dangling link.
common::Result<Location> Locate(const std::string& path);

}  // namespace platform
