#include "setuplogs/setuplogs.h"

#include "common/runtime/logger/logger.h"

namespace setuplogs {

namespace {

// The joining cleans, so the ".." step takes the root's last element away.
std::string Pattern(const std::string& root, std::string_view folder, platform::path::Style style) {
  return platform::path::Join({root, "../", folder, kFilePattern}, style);
}

}  // namespace

std::vector<std::string> SetupLogs(const std::string& root, platform::path::Style style,
                                   const platform::pattern::Folders& folders) {
  auto& log = common::runtime::logger::Get();
  std::vector<std::string> files;
  for (const std::string_view folder : kFolders) {
    const auto found = platform::pattern::Expand(Pattern(root, folder, style), style, folders);
    const std::vector<std::string> matches = found ? *found : std::vector<std::string>();
    if (matches.empty()) {
      log.Error(common::runtime::logger::currentTransactionID, common::runtime::logger::kSetupLogsError,
                "Failed to read logs from directory %s file %s", folder, matches);
      continue;
    }
    files.insert(files.end(), matches.begin(), matches.end());
  }
  return files;
}

}  // namespace setuplogs
