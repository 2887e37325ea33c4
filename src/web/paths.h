// Resolution of a task's source entries into the files to archive, under the install
// root found in the working directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/path_rules.h"
#include "platform/pattern.h"

namespace web {

// The install tree's top folder; the working directory must contain it (letter case counts).
inline constexpr std::string_view kInstallRootName = "Orvandelium";
// An entry equal to this, letter case ignored, stands for the setup-log files.
inline constexpr std::string_view kSetupLogsKeyword = "InstallationLogs";
// An entry containing this, letter case counting, is taken exactly as written.
inline constexpr std::string_view kVerbatimMarker = "RuvOrazoro";

inline constexpr std::string_view kInvalidPath = "Invalid Path";
inline constexpr std::string_view kFileNotFound = "File not found";

// Returns the process working directory. Replaceable; tests swap it and restore it.
extern std::function<common::Result<std::string>()> getWorkingDir;

// The files the entries name, in entry order, duplicates kept: setup logs for the keyword,
// marked entries verbatim, everything else expanded as a pattern under the install root.
// Fails with "failed to get working directory; error ...", kInvalidPath when the working
// directory lacks kInstallRootName, or kFileNotFound when nothing was found. The program
// uses the host's rules and file system; tests pass others.
common::Result<std::vector<std::string>> getAbsFilePaths(
    const std::vector<std::string>& entries, platform::path::Style style = platform::path::kHostStyle,
    const platform::pattern::Folders& folders = platform::pattern::HostFolders());

// The working directory's text up to and including the first kInstallRootName and the one
// character after it, normally the separator; the separator is added when the name ends
// the text. Empty when the name is missing (letter case counts).
std::string installRoot(std::string_view workingDir, platform::path::Style style = platform::path::kHostStyle);

// The absolute, lexically cleaned form of the candidate when it lies inside the install
// root (whole path elements compared), else empty text. A relative candidate is taken
// against the working directory.
std::string validatePath(const std::string& candidate, const std::string& root,
                         platform::path::Style style = platform::path::kHostStyle);

}  // namespace web
