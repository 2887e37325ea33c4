// Where the archive of a request is written.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace web {

inline constexpr std::string_view kArchiveFolder = "temp";
inline constexpr std::string_view kArchiveName = "AgentFile.tar.gz";

// The archive's folder, <working directory>/temp, joined with "/" on every system: a
// backslash is an ordinary character to this joining, so a Windows working directory
// gives mixed separators ("C:\w\upload/temp"), which Windows accepts.
std::string archiveFolder(std::string_view workingDir);
// The archive in that folder, <working directory>/temp/AgentFile.tar.gz joined the same way.
std::string archivePath(std::string_view workingDir);

// The archive path, <working directory>/temp/AgentFile.tar.gz joined with "/" (a working
// directory that cannot be read counts as empty). Makes the folder and its parents when
// missing; fails with that error and an empty path. The archive itself is not created.
common::Result<std::string> createOutputZip();

// False only when the platform reports that nothing exists at the path; true for any
// other outcome, access denied included.
bool isPathExist(const std::string& path);

}  // namespace web
