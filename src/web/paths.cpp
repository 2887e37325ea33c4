#include "web/paths.h"

#include <algorithm>
#include <cctype>

#include "common/format/format.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/pattern.h"
#include "setuplogs/setuplogs.h"

namespace web {

namespace {

namespace path = platform::path;
constexpr path::Style kStyle = path::kHostStyle;

common::Result<std::string> currentFolder() { return platform::WorkingDir(); }

bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The working directory's text up to and including the first kInstallRootName and the
// one character after it; the separator when the name ends the text.
std::string installRoot(const std::string& workingDir, size_t namePos) {
  const size_t end = namePos + kInstallRootName.size();
  if (end >= workingDir.size()) return workingDir + path::Separator(kStyle);
  return workingDir.substr(0, end + 1);
}

bool isInside(const std::string& candidate, const std::string& root) {
  if (candidate.compare(0, root.size(), root) != 0) return false;
  if (candidate.size() == root.size()) return true;
  return path::IsSeparator(root.back(), kStyle) || path::IsSeparator(candidate[root.size()], kStyle);
}

}  // namespace

std::function<common::Result<std::string>()> getWorkingDir = currentFolder;

std::string validatePath(const std::string& candidate, const std::string& root) {
  const auto wd = getWorkingDir();
  const std::string base = wd ? *wd : std::string();
  const auto absCandidate = path::Abs(candidate, base, kStyle);
  const auto absRoot = path::Abs(root, base, kStyle);
  if (!absCandidate || !absRoot) return "";
  if (!isInside(*absCandidate, *absRoot)) return "";
  return *absCandidate;
}

common::Result<std::vector<std::string>> getAbsFilePaths(const std::vector<std::string>& entries) {
  const auto wd = getWorkingDir();
  if (!wd) return common::Fail(common::format::Format("failed to get working directory; error %v", wd.error()));
  const size_t namePos = wd->find(kInstallRootName);
  if (namePos == std::string::npos) return common::Fail(std::string(kInvalidPath));
  const std::string root = installRoot(*wd, namePos);

  std::vector<std::string> files;
  for (const std::string& entry : entries) {
    if (equalFoldAscii(entry, kSetupLogsKeyword)) {
      const std::vector<std::string> logs = setuplogs::SetupLogs(root);
      files.insert(files.end(), logs.begin(), logs.end());
      continue;
    }
    if (entry.find(kVerbatimMarker) != std::string::npos) {
      files.push_back(entry);
      continue;
    }
    const std::string absolute = validatePath(root + entry, root);
    if (absolute.empty()) continue;
    const auto matches = platform::pattern::Expand(absolute);
    if (!matches) continue;
    files.insert(files.end(), matches->begin(), matches->end());
  }
  if (files.empty()) return common::Fail(std::string(kFileNotFound));
  return files;
}

}  // namespace web
