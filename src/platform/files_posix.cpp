/*
 * Answers the file system calls directly with POSIX ones, holding no state between calls. The
 * calls that return a Status or Result turn errno into an error at the point of failure, while the
 * yes-or-no questions and PlainKind fold a failed lookup into false or nothing.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/scoped_handle.h"

namespace platform {

common::Status SetFileMode(const std::string& path, int mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return NewPathError("chmod", path, errno);
  return common::Ok();
}

// std::remove unlinks a file or a link itself and removes a folder only when it is empty.
common::Status RemoveFile(const std::string& path) {
  if (std::remove(path.c_str()) != 0) return NewPathError("remove", path, errno);
  return common::Ok();
}

common::Status RenameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return NewPathError("rename", from + " " + to, errno);
  return common::Ok();
}

common::Status MakeFolder(const std::string& path, int mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return NewPathError("mkdir", path, errno);
  return common::Ok();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileKind> PlainKind(const std::string& path) {
  struct stat st {};
  // lstat describes the link rather than its target, so a link is seen here and turned away.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  return KindOfMode(st.st_mode);
}

namespace {

struct FolderStreamTraits {
  using Handle = DIR*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle dir) { return ::closedir(dir) == 0 ? 0 : errno; }
};

}  // namespace

common::Result<std::vector<FolderEntry>> ListFolder(const std::string& path) {
  const ScopedHandle<FolderStreamTraits> owner(::opendir(path.c_str()));
  if (!owner.Valid()) return common::Fail(NewPathError("open", path, errno));
  DIR* const dir = owner.Get();
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return common::Fail(NewPathError("readdir", path, errno));
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    // The listing gives no answer for a link's target or an unknown type, so fstatat looks,
    // following links, relative to the open folder. A dangling link fails there and counts as no
    // folder.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(FolderEntry{.name = std::string(name), .folder = folder, .plainFile = entry->d_type == DT_REG});
  }
}

common::Result<std::string> WorkingDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return common::Fail(NewSystemError("getwd", errno));
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and so on, until it
    // does.
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
