// Where a file really lies: the location the system reports for it once every link,
// junction and ".." has been followed, and what kind of thing it is. Used to keep the
// sources of an archive inside the folders they were taken from, and to keep pipes and
// devices from ever being read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace platform {

// What a path names, links followed. Everything but a regular file or a folder may
// block a reader or never end (a FIFO, a socket, a character or block device).
enum class FileKind { kRegular, kFolder, kPipe, kSocket, kDevice };

// A few words naming the kind, for log records: "named pipe", "socket", "device".
std::string_view KindName(FileKind kind);

#ifndef _WIN32
// The kind a POSIX file's mode bits (st_mode) say it is.
FileKind KindOfMode(unsigned mode);
#endif

// Whether reading the thing may block or never end.
inline bool IsSpecial(FileKind kind) { return kind != FileKind::kRegular && kind != FileKind::kFolder; }

struct Location {
  std::string path;  // absolute, in the host's form; empty for a Windows pipe or device
  FileKind kind = FileKind::kRegular;
};

// The real location of what path names. The path is opened without being opened for
// reading (POSIX: O_PATH; Windows: attribute access only), so a pipe or a device is
// never read, and the open handle is asked for its final path. Fails with a "realpath"
// error, e.g. for a dangling link.
common::Result<Location> Locate(const std::string& path);

// What the file already open is: a file descriptor on POSIX, a HANDLE on Windows.
// Fails with a "stat" error.
common::Result<FileKind> HandleKind(intptr_t handle, const std::string& path);

// The final path of a file already open: a file descriptor on POSIX, a HANDLE on
// Windows. path only names the file in the error ("realpath path: message").
common::Result<std::string> FinalPath(intptr_t handle, const std::string& path);

}  // namespace platform
