// Volumes that a test machine lacks, laid over its real files: folders declared to be
// the mount folders of volumes without a drive letter. While a VolumeTable lives, the
// volume questions of platform::volume answer as Windows does for such a volume: a file
// under its first folder has no final path by drive letter, its final path by volume GUID
// and its path within the volume start at that folder, and the volume lists every folder
// it was declared with. Everything else gets the system's own answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/volume_names.h"

namespace platform::test_support {

class VolumeTable {
 public:
  VolumeTable();
  ~VolumeTable();
  VolumeTable(const VolumeTable&) = delete;
  VolumeTable& operator=(const VolumeTable&) = delete;

  // Declares the volume "\\?\Volume{guid}\" mounted at the folders, in this order. Each is
  // the real location of an existing folder (as platform::Locate gives it); the files
  // the volume holds are those under the first. The others may be links to the first,
  // as further mount folders of one volume would be.
  void Mount(const std::string& guid, std::vector<std::string> folders);
  // Makes the real folder `from` a junction to `to` (real locations, as for Mount): the
  // final path of what lies under from is reported under to, as the system follows a
  // junction. For hosts whose links the test cannot make.
  void Link(const std::string& from, const std::string& to);

 private:
  struct Volume {
    std::string name;  // "\\?\Volume{...}\"
    std::vector<std::string> folders;
  };
  // Where the handle's file lies, junctions followed: its real final path by drive letter,
  // cleaned, with the declared links applied; empty when the system names none.
  std::string placeOf(std::intptr_t handle) const;
  // The declared volume that holds the place, and the place's path below the volume's
  // first folder ("" for the folder itself).
  const Volume* holding(const std::string& place, std::string& within) const;

  std::vector<Volume> volumes_;
  std::vector<std::pair<std::string, std::string>> links_;
  decltype(volume::finalPathName) finalPathName_;
  decltype(volume::pathWithinVolume) pathWithinVolume_;
  decltype(volume::mountFolders) mountFolders_;
};

}  // namespace platform::test_support
