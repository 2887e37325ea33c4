// Where the archive of a request is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_lock.h"

namespace web {

inline constexpr std::string_view kArchiveFolder = "temp";
inline constexpr std::string_view kArchiveName = "AgentFile.tar.gz";
inline constexpr std::string_view kArchiveLockSuffix = ".lock";

// The archive's folder, <working directory>/temp, joined with "/" on every system: a
// backslash is an ordinary character to this joining, so a Windows working directory
// gives mixed separators ("C:\w\upload/temp"), which Windows accepts.
std::string archiveFolder(std::string_view workingDir);
// The archive in that folder, <working directory>/temp/AgentFile.tar.gz joined the same way.
std::string archivePath(std::string_view workingDir);

// The archive path, <working directory>/temp/AgentFile.tar.gz joined with "/" (a working
// directory that cannot be read counts as empty). Makes the folder and its parents when
// missing; fails with that error. The archive itself is not created.
common::Result<std::string> createOutputZip();

// The lock file beside the archive, its path followed by ".lock". It stays on disk.
std::string archiveLockPath(std::string_view archive);

// Takes the archive's exclusive lock for this process, so that runs sharing a working
// directory take turns with the archive from its writing through its upload and
// deletion. While another run holds it, calls beforeWaiting once and waits for it
// without a bound: a holder ends at the latest with its upload's time limit, and a
// killed one releases at once. Fails with the lock file's "open" or "lock" error.
common::Result<platform::FileLock> lockArchive(std::string_view archive, const std::function<void()>& beforeWaiting);

// False only when the platform reports that nothing exists at the path; true for any
// other outcome, access denied included.
bool isPathExist(const std::string& path);

}  // namespace web
