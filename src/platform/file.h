// Files by UTF-8 path through one owner: open, create, read, write, inspect (kind, size,
// mode, time, final path) and close. Every open lets others write, rename and remove
// the file meanwhile, so a log that is written, rotated or removed stays readable.
// Error texts name the operation and the path ("open /some/file: message",
// NewPathError), so IsNotExist and IsPermission classify them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/scoped_handle.h"

namespace platform {

// What a path names, links followed. Everything but a regular file or a folder may
// block a reader or never end (a FIFO, a socket, a character or block device).
enum class FileKind { kRegular, kFolder, kPipe, kSocket, kDevice };

// A few words naming the kind, for log records: "named pipe", "socket", "device".
std::string_view KindName(FileKind kind);

// Whether reading the thing may block or never end.
inline bool IsSpecial(FileKind kind) { return kind != FileKind::kRegular && kind != FileKind::kFolder; }

#ifndef _WIN32
// The kind a POSIX file's mode bits (st_mode) say it is.
FileKind KindOfMode(unsigned mode);
#endif

// Set in FileInfo::mode beside the permission bits when the path is a folder.
inline constexpr int64_t kFolderFlag = int64_t{1} << 31;

// What an open file reports about itself.
struct FileInfo {
  FileKind kind = FileKind::kRegular;
  int64_t size = 0;
  int64_t mode = 0;  // permission bits (Windows: 0666, 0444 when read-only, 0111 more
                     // for a folder), plus kFolderFlag for a folder
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanos = 0;  // 0 to 999999999
};

// The system's handle of an open file, a file descriptor on POSIX and a HANDLE on
// Windows, kept as an integer so that this header needs no system header. Both
// systems' "no handle" is -1.
struct FileHandleTraits {
  using Handle = std::intptr_t;
  static constexpr Handle Invalid() { return -1; }
  static int Close(Handle h);
};
using FileHandle = ScopedHandle<FileHandleTraits>;

// What a file is opened for.
enum class Access {
  // Reading. On POSIX a named pipe's open waits for a writer, as the system's does.
  kRead,
  // Reading without waiting: a pipe or a device opens at once (POSIX: O_NONBLOCK) and
  // never becomes the terminal, so that Stat tells what it is before anything is read.
  kReadNoWait,
  // Looking at it alone (kind, size, time, final path), links followed; nothing can be
  // read (POSIX: O_PATH; Windows: attribute access), so a pipe or device sees no open.
  kInspect,
  // Writing from the start: made (0666 less the process's mask, where the system has
  // one) or emptied.
  kCreate,
  // Writing at the end, made as kCreate does when missing: every write lands at the
  // end, also when others write to the file too.
  kAppend,
  // Reading and writing, made as kCreate does when missing; the content is kept.
  kReadWrite,
};

class File {
 public:
  // Opens path for access; on Windows a folder opens too for reading or inspecting (and
  // fails on Read), as on POSIX. Fails with the error "op path: message".
  static common::Result<File> Open(const std::string& path, Access access, std::string_view op = "open");

  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;

  // Kind, size, mode and time in one look at the open file; for a Windows pipe or
  // device only its kind counts. Fails with a "stat" error.
  common::Result<FileInfo> Stat() const;
  // Where the open file really lies: its final path, every link, junction and ".."
  // followed, in the host's usual form. Fails with a "realpath" error.
  common::Result<std::string> FinalPath() const;
  // Every name of that place, FinalPath's first: on Windows also the place through each
  // folder its volume is mounted at (volume::LocationNames), and its volume GUID path
  // where nothing else names it; one name on POSIX. Fails as FinalPath does.
  common::Result<std::vector<std::string>> FinalPaths() const;
  // Reads up to size bytes; 0 at the end. Fails with a "read" error.
  common::Result<size_t> Read(char* data, size_t size);
  // Writes all of data or fails with a "write" error.
  common::Status Write(std::string_view data);
  // Puts the next read back at the first byte. Fails with a "seek" error.
  common::Status Rewind();
  // Closes the file; going out of scope does too, unheard. Fails with a "close" error.
  common::Status Close();

  // The path it was opened by, as given.
  const std::string& Path() const { return path_; }
  // The system's handle, for the platform layer's own calls on it (a lock).
  FileHandle::Handle Native() const { return handle_.Get(); }

 private:
  friend class Folder;
  File(FileHandle handle, std::string path, std::string finalPath = {})
      : handle_(std::move(handle)), path_(std::move(path)), finalPath_(std::move(finalPath)) {}

  FileHandle handle_;
  std::string path_;
  std::string finalPath_;  // known from the open when not empty (see Folder)
};

// A folder held open, so that the files in it open by name alone: the path is not walked
// again for each, and where such a file lies needs no question to the system.
class Folder {
 public:
  // Opens the folder at path, links followed, and on POSIX learns once where it really
  // lies. On Windows it only keeps the path. Fails with an "open" or "realpath" error.
  static common::Result<Folder> Open(const std::string& path);

  // Opens the entry called name, a name without separators. On POSIX the entry itself is
  // opened (openat with O_NOFOLLOW): a link there fails the open, so whatever opens lies
  // in this folder and its final path is the folder's and the name, known without asking.
  // On Windows it is File::Open(path, access). path is what the caller calls the entry
  // (the folder's path and the name), for the file's Path() and error texts.
  common::Result<File> OpenEntry(std::string_view name, const std::string& path, Access access) const;

 private:
  Folder(FileHandle handle, std::string finalPath) : handle_(std::move(handle)), finalPath_(std::move(finalPath)) {}

  FileHandle handle_;
  std::string finalPath_;
};

}  // namespace platform
