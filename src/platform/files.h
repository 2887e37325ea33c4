// File system calls by UTF-8 path for the modules above the platform layer. Each
// failure is a NewPathError error: it keeps the system's code, so IsNotExist and
// IsPermission classify it, and its text is "op path: " and the system's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace platform {

// The size in bytes of the file at path, following links. Fails with a "stat" error.
common::Result<std::uint64_t> FileSize(const std::string& path);

// The permission bits of the file at path, following links: on Windows 0666, or 0444
// for a read-only file, and 0111 more for a folder. Fails with a "stat" error.
common::Result<int> FileMode(const std::string& path);

// Sets the permission bits of the file at path; on Windows only the owner's write bit
// counts, clearing it makes the file read-only. Fails with a "chmod" error.
common::Status SetFileMode(const std::string& path, int mode);

// Removes the file (or empty folder) at path. Fails with a "remove" error.
common::Status RemoveFile(const std::string& path);

// Renames a file, replacing a file that has the new name. Fails with a "rename" error
// whose path names both ("rename old new: ...").
common::Status RenameFile(const std::string& from, const std::string& to);

// Creates one folder with the permission bits mode (where the system has them, less the
// process's mask). Fails with a "mkdir" error, also when something exists at path.
common::Status MakeFolder(const std::string& path, int mode);

// How a new folder's permission bits follow mode: less the process's mask, as the
// system makes them, or exactly mode whatever the mask.
enum class FolderMode { kLessMask, kExact };

// Creates the folder and any missing parents, as MakeFolder does; a folder that already
// exists is no failure. Fails with the "mkdir" error of the first one that cannot be made.
common::Status MakeFolders(const std::string& path, int mode, FolderMode rule = FolderMode::kLessMask);

// True when path names a folder, following links.
bool IsFolder(const std::string& path);

// True when something is at path; a link counts, whether its target exists or not.
bool PathExists(const std::string& path);

// What is at path itself, looked at once and without following it: nothing when that
// is a link or cannot be looked at. Always nothing on Windows, where a file's attributes
// do not show every link (wine shows a host link as the file it leads to).
std::optional<FileKind> PlainKind(const std::string& path);

// One name in a folder, and whether it is a folder itself (following a link).
struct FolderEntry {
  std::string name;
  bool folder = false;
  // A regular file as the listing itself shows the entry: on POSIX its d_type (a link is
  // never one), on Windows its attributes (neither folder, reparse point nor device; under
  // wine a host link to a file and a host FIFO look plain too). False where the listing
  // cannot tell.
  bool plainFile = false;
};

// The entries of a folder, "." and ".." left out, in no particular order. Fails with
// an "open" error when the folder cannot be listed, or a "readdir" error when the
// listing breaks off.
common::Result<std::vector<FolderEntry>> ListFolder(const std::string& path);

// The working directory in UTF-8, on Windows with any short (8.3) names in it expanded
// to their long forms. Fails with an error whose text is "getwd: " and the
// system's message (NewSystemError).
common::Result<std::string> WorkingDir();

}  // namespace platform
