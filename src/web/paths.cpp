#include "web/paths.h"

#include <algorithm>
#include <cctype>

#include "common/format/format.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/pattern.h"
#include "setuplogs/setuplogs.h"

namespace web {

namespace {

namespace path = platform::path;

common::Result<std::string> currentFolder() { return platform::WorkingDir(); }

bool isInside(const std::string& candidate, const std::string& root, path::Style style) {
  if (candidate.compare(0, root.size(), root) != 0) return false;
  if (candidate.size() == root.size()) return true;
  return path::IsSeparator(root.back(), style) || path::IsSeparator(candidate[root.size()], style);
}

}  // namespace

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
  if (!isInside(*absCandidate, *absRoot, style)) return "";
  return *absCandidate;
}

common::Result<std::vector<std::string>> getAbsFilePaths(const std::vector<std::string>& entries,
                                                         path::Style style,
                                                         const platform::pattern::Folders& folders) {
  const auto wd = getWorkingDir();
  if (!wd) return common::Fail(common::format::Format("failed to get working directory; error %v", wd.error()));
  const std::string root = installRoot(*wd, style);
  if (root.empty()) return common::Fail(std::string(kInvalidPath));

  std::vector<std::string> files;
  for (const std::string& entry : entries) {
    if (common::text::EqualFold(entry, kSetupLogsKeyword)) {
      const std::vector<std::string> logs = setuplogs::SetupLogs(root, style, folders);
      files.insert(files.end(), logs.begin(), logs.end());
      continue;
    }
    if (entry.find(kVerbatimMarker) != std::string::npos) {
      files.push_back(entry);
      continue;
    }
    const std::string absolute = validatePath(root + entry, root, style);
    if (absolute.empty()) continue;
    const auto matches = platform::pattern::Expand(absolute, style, folders);
    if (!matches) continue;
    files.insert(files.end(), matches->begin(), matches->end());
  }
  if (files.empty()) return common::Fail(std::string(kFileNotFound));
  return files;
}

}  // namespace web
