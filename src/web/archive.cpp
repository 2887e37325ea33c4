#include "web/archive.h"

#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "web/paths.h"

namespace web {

namespace {

// Permission bits of a new archive folder, less the process's mask.
constexpr int kNewFolderMode = 0777;

}  // namespace

bool isPathExist(const std::string& path) {
  const common::Result<int> mode = platform::FileMode(path);
  return mode || !platform::IsNotExist(mode.error());
}

std::string archiveFolder(std::string_view workingDir) {
  return platform::path::SlashJoin({workingDir, kArchiveFolder});
}

std::string archivePath(std::string_view workingDir) {
  return platform::path::SlashJoin({archiveFolder(workingDir), kArchiveName});
}

std::string archiveLockPath(std::string_view archive) { return std::string(archive) + std::string(kArchiveLockSuffix); }

common::Result<platform::FileLock> lockArchive(std::string_view archive, const std::function<void()>& beforeWaiting) {
  const std::string path = archiveLockPath(archive);
  auto lock = platform::FileLock::TryAcquire(path);
  if (!lock) return common::Fail(lock.error());
  // Two layers: the outer result reports an error, while an empty inner value means another holder
  // has the lock. Only the latter leads to the callback and the blocking acquire.
  if (lock->has_value()) return std::move(**lock);
  if (beforeWaiting) beforeWaiting();
  return platform::FileLock::Acquire(path);
}

common::Result<std::string> createOutputZip() {
  const std::string workingDir =
      getWorkingDir().ValueOr(std::string(), "without a working directory the archive folder is named from the root");
  const std::string folder = archiveFolder(workingDir);
  // A file named like the folder is left for the archive's creation to fail on.
  if (!isPathExist(folder)) {
    if (auto err = platform::MakeFolders(folder, kNewFolderMode); !err.ok()) return common::Fail(err.error());
  }
  return archivePath(workingDir);
}

}  // namespace web
