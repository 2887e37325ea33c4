#include "platform/test_support/volume_table.h"

#include <utility>

#include "platform/path_rules.h"

namespace platform::test_support {

namespace {

constexpr path::Style kWindows = path::Style::kWindows;
// What the system answers for a final path by drive letter of a volume that has none.
constexpr int kPathNotFound = 3;

}  // namespace

VolumeTable::VolumeTable()
    : finalPathName_(volume::finalPathName),
      pathWithinVolume_(volume::pathWithinVolume),
      mountFolders_(volume::mountFolders) {
  volume::finalPathName = [this](std::intptr_t handle, volume::Naming naming) -> volume::FinalName {
    const std::string place = placeOf(handle);
    std::string within;
    const Volume* v = place.empty() ? nullptr : holding(place, within);
    if (!v) {
      const volume::FinalName real = finalPathName_(handle, volume::Naming::kDriveLetter);
      if (place.empty() || place == path::Clean(path::WithoutVerbatimPrefix(real.path), kWindows))
        return finalPathName_(handle, naming);
      // Behind a declared junction: the volume the system names is not where the file lies.
      if (naming == volume::Naming::kGuid) return {"", kPathNotFound};
      return {"\\\\?\\" + place, 0};
    }
    if (naming == volume::Naming::kDriveLetter) return {"", kPathNotFound};
    return {v->name + within, 0};
  };
  volume::pathWithinVolume = [this](std::intptr_t handle) {
    const std::string place = placeOf(handle);
    std::string within;
    if (place.empty() || !holding(place, within)) return pathWithinVolume_(handle);
    return "\\" + within;
  };
  volume::mountFolders = [this](const std::string& name) {
    for (const Volume& v : volumes_) {
      if (v.name != name) continue;
      std::vector<std::string> folders;
      for (const std::string& folder : v.folders) folders.push_back(path::Clean(folder, kWindows) + "\\");
      return folders;
    }
    return mountFolders_(name);
  };
}

VolumeTable::~VolumeTable() {
  volume::finalPathName = std::move(finalPathName_);
  volume::pathWithinVolume = std::move(pathWithinVolume_);
  volume::mountFolders = std::move(mountFolders_);
}

void VolumeTable::Mount(const std::string& guid, std::vector<std::string> folders) {
  volumes_.push_back(Volume{"\\\\?\\Volume" + guid + "\\", std::move(folders)});
}

void VolumeTable::Link(const std::string& from, const std::string& to) {
  links_.emplace_back(path::Clean(from, kWindows), path::Clean(to, kWindows));
}

std::string VolumeTable::placeOf(std::intptr_t handle) const {
  const volume::FinalName real = finalPathName_(handle, volume::Naming::kDriveLetter);
  if (real.path.empty()) return "";
  std::string place = path::Clean(path::WithoutVerbatimPrefix(real.path), kWindows);
  for (const auto& [from, to] : links_) {
    if (path::IsWithin(place, from, kWindows))
      place = path::Join({to, std::string_view(place).substr(from.size())}, kWindows);
  }
  return place;
}

const VolumeTable::Volume* VolumeTable::holding(const std::string& place, std::string& within) const {
  const Volume* best = nullptr;
  size_t bestLength = 0;
  for (const Volume& v : volumes_) {
    const std::string folder = path::Clean(v.folders.front(), kWindows);
    if (!path::IsWithin(place, folder, kWindows) || folder.size() < bestLength) continue;
    best = &v;
    bestLength = folder.size();
    within = place.size() > folder.size() ? place.substr(folder.size() + 1) : "";
  }
  return best;
}

}  // namespace platform::test_support
