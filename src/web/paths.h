// Resolution of a task's source entries into the files to archive, under the install
// root found in the working directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/compressor.h"
#include "platform/path_rules.h"
#include "platform/pattern.h"
#include "platform/real_path.h"

namespace web {

// The install tree's top folder; the working directory must contain it (letter case counts).
inline constexpr std::string_view kInstallRootName = "Orvandelium";
// An entry equal to this, letter case ignored, stands for the setup-log files.
inline constexpr std::string_view kSetupLogsKeyword = "InstallationLogs";
// An entry containing this, letter case counting, is taken exactly as written.
inline constexpr std::string_view kVerbatimMarker = "RuvOrazoro";

inline constexpr std::string_view kInvalidPath = "Invalid Path";
inline constexpr std::string_view kFileNotFound = model::kFileNotFound;

// Returns the process working directory. Replaceable; tests swap it and restore it.
extern std::function<common::Result<std::string>()> getWorkingDir;

// Where the sources of one task may really lie: the real locations (links, junctions
// and ".." followed) of the install root and, when the task asks for the setup logs,
// of the setup-log folders, each by every name it has (a volume mounted in more than one
// folder). Entries taken verbatim are exempt.
struct SourceScope {
  std::vector<std::string> folders;
  std::vector<std::string> verbatim;
  platform::path::Style style = platform::path::kHostStyle;
  // The working directory, read once when the scope was taken, and the install root
  // found in it.
  std::string workingDir;
  std::string root;

  // Whether realPath lies inside one of the folders.
  bool Holds(const std::string& realPath) const;
  // Whether the place lies inside one of the folders by any of its names.
  bool Holds(const platform::Location& where) const;
  // Ok() when the source listed as path, which really lies at realPath, may be read;
  // else the reason it may not.
  common::Status Refusal(const std::string& path, const std::string& realPath) const;
};

// The scope of the entries' sources. Fails as getAbsFilePaths does for the working
// directory and the install root. A folder whose real location cannot be read is left
// out of it, so nothing is taken from there.
common::Result<SourceScope> sourceScope(const std::vector<std::string>& entries,
                                        platform::path::Style style = platform::path::kHostStyle,
                                        const platform::pattern::Folders& folders = platform::pattern::HostFolders());

// The files the entries name, in entry order, duplicates kept: setup logs for the keyword,
// marked entries verbatim, everything else expanded as a pattern under the install root.
// A match whose real location lies outside the scope is skipped without a word; a named
// pipe, socket or device is skipped with an error record naming it. A match whose real
// location cannot be read is kept: the archive step opens it and reports why it fails.
// Fails with "failed to get working directory; error ...", kInvalidPath when the working
// directory lacks kInstallRootName, or kFileNotFound when nothing was found. The program
// uses the host's rules and file system; tests pass others.
common::Result<std::vector<std::string>> getAbsFilePaths(
    const std::vector<std::string>& entries, platform::path::Style style = platform::path::kHostStyle,
    const platform::pattern::Folders& folders = platform::pattern::HostFolders());

// The same under a scope already taken, sourceScope(entries, style, folders) of these very
// entries: the working directory is not read again. Fails only with kFileNotFound.
common::Result<std::vector<std::string>> getAbsFilePaths(
    const SourceScope& scope, const std::vector<std::string>& entries,
    const platform::pattern::Folders& folders = platform::pattern::HostFolders());

// The working directory's text up to and including the first kInstallRootName and the one
// character after it, normally the separator; the separator is added when the name ends
// the text. Empty when the name is missing (letter case counts).
std::string installRoot(std::string_view workingDir, platform::path::Style style = platform::path::kHostStyle);

// The absolute, lexically cleaned form of the candidate when it lies inside the install
// root (whole path elements compared), else empty text. A relative candidate or root is
// taken against workingDir.
std::string validatePath(const std::string& candidate, const std::string& root, const std::string& workingDir,
                         platform::path::Style style = platform::path::kHostStyle);

}  // namespace web
