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
      scope.folders.insert(scope.folders.end(), where->aliases.begin(), where->aliases.end());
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

// Where the folders of one batch of matches really lie, each folder located once: a
// plain file lies where its folder really lies, under its own name, so its folder's
// place settles it without a look at the file itself.
class FolderPlaces {
 public:
  FolderPlaces(const SourceScope& scope, const platform::pattern::Folders& folders)
      : scope_(scope), folders_(folders) {}

  // The verdict on a plain file listed at match: admitted or not; none when its
  // folder cannot be located, so the file has to be located by itself.
  std::optional<bool> AdmitsPlainFile(const std::string& match) {
    const std::string_view name = path::Split(match, scope_.style).second;
    const std::string_view folder = path::FolderOf(match, scope_.style);
    if (folder.empty() || name.empty()) return std::nullopt;
    const Place& place = placeOf(folder);
    if (place.path.empty()) return std::nullopt;
    // A file of a folder that lies inside the scope lies inside too.
    return place.inside || scope_.Refusal(match, path::JoinName(place.path, name, scope_.style)).ok();
  }

 private:
  struct Place {
    std::string path;  // cleaned real location; empty when it is not a folder that can be located
    bool inside = false;
  };

  const Place& placeOf(std::string_view folder) {
    if (const auto at = places_.find(folder); at != places_.end()) return at->second;
    Place place;
    if (const auto where = folders_.Locate(folder); where && where->kind == platform::FileKind::kFolder) {
      place.path = path::Clean(where->path, scope_.style);
      place.inside = scope_.Holds(*where);
    }
    return places_.emplace(folder, std::move(place)).first->second;
  }

  const SourceScope& scope_;
  const platform::pattern::Folders& folders_;
  std::map<std::string, Place, std::less<>> places_;
};

// The verdict on a match located by itself (a link, a pipe, what cannot be looked at):
// one that cannot be located is admitted, for the archive step to open it and say why
// it fails; a pipe, socket or device is refused with an error record naming it.
bool admitsLocated(const SourceScope& scope, const std::string& match, const platform::pattern::Folders& folders) {
  const auto where = folders.Locate(match);
  if (!where) return true;
  // Told apart first: a Windows device has no real location to compare.
  if (platform::IsSpecial(where->kind)) {
    common::runtime::logger::Get().Error(currentTransactionID, common::runtime::logger::kFileError,
                                         model::kLeftOutFormat, match, model::SpecialFileReason(where->kind));
    return false;
  }
  return scope.Holds(*where) || scope.Refusal(match, where->path).ok();
}

// Appends the matches that may be read: inside the scope by their real location, and
// neither pipe, socket nor device.
void keepAdmitted(const SourceScope& scope, const std::vector<std::string>& matches,
                  const platform::pattern::Folders& folders, std::vector<std::string>& files) {
  FolderPlaces places(scope, folders);
  for (const std::string& match : matches) {
    std::optional<bool> admitted;
    if (folders.PlainKind(match) == platform::FileKind::kRegular) admitted = places.AdmitsPlainFile(match);
    if (!admitted) admitted = admitsLocated(scope, match, folders);
    if (*admitted) files.push_back(match);
  }
}

}  // namespace

bool SourceScope::Holds(const std::string& realPath) const {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return path::IsWithin(realPath, folder, style); });
}

bool SourceScope::Holds(const platform::Location& where) const {
  return Holds(where.path) || std::any_of(where.aliases.begin(), where.aliases.end(),
                                          [&](const std::string& alias) { return Holds(alias); });
}

common::Status SourceScope::Refusal(const std::string& path, const std::string& realPath) const {
  if (std::find(verbatim.begin(), verbatim.end(), path) != verbatim.end()) return common::Ok();
  if (Holds(realPath)) return common::Ok();
  return common::Error("its real location " + realPath + " is outside the install tree");
}

common::Result<SourceScope> sourceScope(const std::vector<std::string>& entries, path::Style style,
                                        const platform::pattern::Folders& folders) {
  const auto wd = getWorkingDir();
  if (!wd) return common::Fail(common::format::Format("failed to get working directory; error %v", wd.error()));
  const std::string root = installRoot(*wd, style);
  if (root.empty()) return common::Fail(std::string(kInvalidPath));
  SourceScope scope = scopeOf(root, entries, style, folders);
  scope.workingDir = *wd;
  return scope;
}

std::function<common::Result<std::string>()> getWorkingDir = currentFolder;

std::string installRoot(std::string_view workingDir, path::Style style) {
  const size_t namePos = workingDir.find(kInstallRootName);
  if (namePos == std::string_view::npos) return "";
  const size_t end = namePos + kInstallRootName.size();
  if (end >= workingDir.size()) return std::string(workingDir) + path::Separator(style);
  return std::string(workingDir.substr(0, end + 1));
}

std::string validatePath(const std::string& candidate, const std::string& root, const std::string& workingDir,
                         path::Style style) {
  const auto absCandidate = path::Abs(candidate, workingDir, style);
  const auto absRoot = path::Abs(root, workingDir, style);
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
    const std::string absolute = validatePath(root + entry, root, scope.workingDir, style);
    if (absolute.empty()) continue;
    const auto matches = platform::pattern::Expand(absolute, style, folders);
    if (!matches) continue;
    keepAdmitted(scope, *matches, folders, files);
  }
  if (files.empty()) return common::Fail(std::string(kFileNotFound));
  return files;
}

}  // namespace web
