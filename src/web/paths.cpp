#include "web/paths.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/format/format.h"
#include "common/runtime/logger/logger.h"
#include "base/text/text.h"
#include "model/compressor.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/pattern.h"
#include "platform/real_path.h"
#include "setuplogs/setuplogs.h"
#include "web/server.h"

namespace web {

namespace {

namespace path = platform::path;

common::Result<std::string> currentFolder() { return platform::WorkingDir(); }

bool isSetupLogsKeyword(std::string_view entry) { return common::text::EqualFold(entry, kSetupLogsKeyword); }

bool isVerbatim(std::string_view entry) { return entry.find(kVerbatimMarker) != std::string_view::npos; }

SourceScope scopeOf(const std::string& root, const std::vector<std::string>& entries, path::Style style,
                    const platform::pattern::Folders& folders) {
  SourceScope scope;
  scope.style = style;
  scope.root = root;
  const auto addFolder = [&](const std::string& folder) {
    if (const auto where = folders.Locate(folder); where && where->kind == platform::FileKind::kFolder) {
      scope.folders.push_back(where->path);
    }
  };
  addFolder(root);
  bool setupLogs = false;
  for (const std::string& entry : entries) {
    if (isSetupLogsKeyword(entry)) {
      setupLogs = true;
    } else if (isVerbatim(entry)) {
      scope.verbatim.push_back(entry);
    }
  }
  if (setupLogs) {
    for (const std::string_view name : setuplogs::kFolders) addFolder(path::Join({root, "..", name}, style));
  }
  return scope;
}

// Appends the matches that may be read: inside the scope by their real location, and
// neither pipe, socket nor device.
void keepAdmitted(const SourceScope& scope, const std::vector<std::string>& matches,
                  const platform::pattern::Folders& folders, std::vector<std::string>& files) {
  // A plain file lies where its folder really lies, under its own name: each folder is
  // located once, and its files are only looked at, not opened. A file of a folder that
  // lies inside the scope lies inside too. Anything else (a link, a pipe, what cannot be
  // looked at) is located by itself.
  struct FolderPlace {
    std::string path;  // cleaned real location; empty when it is not a folder that can be located
    bool inside = false;
  };
  std::map<std::string, FolderPlace, std::less<>> folderPlaces;
  const auto placeOf = [&](std::string_view folder) -> const FolderPlace& {
    auto at = folderPlaces.find(folder);
    if (at != folderPlaces.end()) return at->second;
    FolderPlace place;
    if (const auto where = folders.Locate(folder); where && where->kind == platform::FileKind::kFolder) {
      place.path = path::Clean(where->path, scope.style);
      place.inside = scope.Holds(place.path);
    }
    return folderPlaces.emplace(folder, std::move(place)).first->second;
  };
  for (const std::string& match : matches) {
    if (folders.PlainKind(match) == platform::FileKind::kRegular) {
      const std::string_view name = path::Split(match, scope.style).second;
      const std::string_view folder = path::FolderOf(match, scope.style);
      if (!folder.empty() && !name.empty()) {
        if (const FolderPlace& place = placeOf(folder); !place.path.empty()) {
          if (place.inside || !scope.Refusal(match, path::JoinName(place.path, name, scope.style))) {
            files.push_back(match);
          }
          continue;
        }
      }
    }
    const auto where = folders.Locate(match);
    if (!where) {
      files.push_back(match);
      continue;
    }
    // Told apart first: a Windows device has no real location to compare.
    if (platform::IsSpecial(where->kind)) {
      common::runtime::logger::Get().Error(currentTransactionID, common::runtime::logger::kFileError,
                                           model::kLeftOutFormat, match, model::SpecialFileReason(where->kind));
      continue;
    }
    if (scope.Refusal(match, where->path)) continue;
    files.push_back(match);
  }
}

// The install root found in the working directory, or the error getAbsFilePaths
// answers without one.
common::Result<std::string> rootOfWorkingDir(path::Style style) {
  const auto wd = getWorkingDir();
  if (!wd) return common::Fail(common::format::Format("failed to get working directory; error %v", wd.error()));
  std::string root = installRoot(*wd, style);
  if (root.empty()) return common::Fail(std::string(kInvalidPath));
  return root;
}

}  // namespace

bool SourceScope::Holds(const std::string& realPath) const {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return path::IsWithin(realPath, folder, style); });
}

std::optional<std::string> SourceScope::Refusal(const std::string& path, const std::string& realPath) const {
  if (std::find(verbatim.begin(), verbatim.end(), path) != verbatim.end()) return std::nullopt;
  if (Holds(realPath)) return std::nullopt;
  return "its real location " + realPath + " is outside the install tree";
}

common::Result<SourceScope> sourceScope(const std::vector<std::string>& entries, path::Style style,
                                        const platform::pattern::Folders& folders) {
  const auto root = rootOfWorkingDir(style);
  if (!root) return common::Fail(root.error());
  return scopeOf(*root, entries, style, folders);
}

std::function<common::Result<std::string>()> getWorkingDir = currentFolder;

std::string installRoot(std::string_view workingDir, path::Style style) {
  const size_t namePos = workingDir.find(kInstallRootName);
  if (namePos == std::string_view::npos) return "";
  const size_t end = namePos + kInstallRootName.size();
  if (end >= workingDir.size()) return std::string(workingDir) + path::Separator(style);
  return std::string(workingDir.substr(0, end + 1));
}

std::string validatePath(const std::string& candidate, const std::string& root, path::Style style) {
  const auto wd = getWorkingDir();
  const std::string base = wd ? *wd : std::string();
  const auto absCandidate = path::Abs(candidate, base, style);
  const auto absRoot = path::Abs(root, base, style);
  if (!absCandidate || !absRoot) return "";
  if (!path::IsWithin(*absCandidate, *absRoot, style)) return "";
  return *absCandidate;
}

common::Result<std::vector<std::string>> getAbsFilePaths(const std::vector<std::string>& entries, path::Style style,
                                                         const platform::pattern::Folders& folders) {
  const auto scope = sourceScope(entries, style, folders);
  if (!scope) return common::Fail(scope.error());
  return getAbsFilePaths(*scope, entries, folders);
}

common::Result<std::vector<std::string>> getAbsFilePaths(const SourceScope& scope,
                                                         const std::vector<std::string>& entries,
                                                         const platform::pattern::Folders& folders) {
  const std::string& root = scope.root;
  const path::Style style = scope.style;
  std::vector<std::string> files;
  for (const std::string& entry : entries) {
    if (isSetupLogsKeyword(entry)) {
      keepAdmitted(scope, setuplogs::SetupLogs(root, style, folders), folders, files);
      continue;
    }
    if (isVerbatim(entry)) {
      files.push_back(entry);
      continue;
    }
    const std::string absolute = validatePath(root + entry, root, style);
    if (absolute.empty()) continue;
    const auto matches = platform::pattern::Expand(absolute, style, folders);
    if (!matches) continue;
    keepAdmitted(scope, *matches, folders, files);
  }
  if (files.empty()) return common::Fail(std::string(kFileNotFound));
  return files;
}

}  // namespace web
