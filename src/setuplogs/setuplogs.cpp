#include "setuplogs/setuplogs.h"

#include "common/runtime/logger/logger.h"
#include "platform/path_rules.h"
#include "platform/pattern.h"
#include "web/transaction.h"

namespace setuplogs {

std::vector<std::string> SetupLogs(const std::string& root) {
  namespace path = platform::path;
  auto& log = common::runtime::logger::Get();
  std::vector<std::string> files;
  for (const std::string_view folder : kFolders) {
    const std::string pattern = path::Join({root, "../", folder, kFilePattern}, path::kHostStyle);
    const auto found = platform::pattern::Expand(pattern);
    const std::vector<std::string> matches = found ? *found : std::vector<std::string>();
    if (matches.empty()) {
      log.Error(web::currentTransactionID, "SetupLogs", "Failed to read logs from directory %s file %s", folder,
                matches);
      continue;
    }
    files.insert(files.end(), matches.begin(), matches.end());
  }
  return files;
}

}  // namespace setuplogs
