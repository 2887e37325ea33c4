#include "web/archive.h"

#include <filesystem>
#include <system_error>

#include "common/format/format.h"
#include "platform/path_rules.h"
#include "platform/wide.h"
#include "web/paths.h"

namespace web {

namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(std::string_view text) { return platform::FsPath(text); }

}  // namespace

bool isPathExist(const std::string& path) {
  std::error_code ec;
  return fs::status(fromUtf8(path), ec).type() != fs::file_type::not_found;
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
  if (lock->has_value()) return std::move(**lock);
  if (beforeWaiting) beforeWaiting();
  return platform::FileLock::Acquire(path);
}

common::Result<std::string> createOutputZip() {
  const auto wd = getWorkingDir();
  const std::string workingDir = wd ? *wd : std::string();
  const std::string folder = archiveFolder(workingDir);
  if (!isPathExist(folder)) {
    std::error_code ec;
    fs::create_directories(fromUtf8(folder), ec);
    if (ec) return common::Fail(common::format::Format("mkdir %s: %s", folder, ec.message()));
  }
  return archivePath(workingDir);
}

}  // namespace web
