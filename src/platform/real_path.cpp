#include "platform/real_path.h"

namespace platform {

std::string_view KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular: return "regular file";
    case FileKind::kFolder: return "folder";
    case FileKind::kPipe: return "named pipe";
    case FileKind::kSocket: return "socket";
    case FileKind::kDevice: return "device";
  }
  return "device";
}

}  // namespace platform
