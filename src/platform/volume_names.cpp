#include "platform/volume_names.h"

#include <algorithm>

#include "platform/path_rules.h"

namespace platform::volume {

namespace {

constexpr path::Style kWindows = path::Style::kWindows;

void addOnce(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

std::string_view GuidVolumeOf(std::string_view path) {
  constexpr std::string_view kPrefix = "\\\\?\\Volume{";
  if (!path.starts_with(kPrefix)) return {};
  const size_t close = path.find('}', kPrefix.size());
  if (close == std::string_view::npos || close + 1 >= path.size() || path[close + 1] != '\\') return {};
  return path.substr(0, close + 2);
}

std::vector<std::string> LocationNames(std::string_view dosName, std::string_view guidPath,
                                       const std::vector<std::string>& mountFolders) {
  std::vector<std::string> names;
  if (!dosName.empty()) addOnce(names, path::Clean(path::WithoutVerbatimPrefix(dosName), kWindows));
  const std::string_view volume = GuidVolumeOf(guidPath);
  if (volume.empty()) return names;
  const std::string_view within = guidPath.substr(volume.size());
  for (const std::string& folder : mountFolders) {
    if (!path::IsAbs(folder, kWindows)) continue;
    addOnce(names, path::Join({folder, within}, kWindows));
  }
  if (names.empty()) names.push_back(path::Clean(guidPath, kWindows));
  return names;
}

}  // namespace platform::volume
