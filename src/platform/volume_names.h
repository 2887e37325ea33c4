// The names one place on a Windows volume goes by. A volume may have a drive letter, be
// mounted in folders of other volumes (a data disk in C:\Data\Disk2), or both; the name
// every volume has is its GUID path ("\\?\Volume{...}\"). A file's location is told by
// all of them, so that a place reached through a mounted folder is compared by the
// folder it was reached through and not only by a drive letter its volume may lack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::volume {

// The volume of a final path that names it by its GUID: "\\?\Volume{...}\" (its
// separator included) of "\\?\Volume{...}\Orvandelium\a.log"; empty for any other text.
std::string_view GuidVolumeOf(std::string_view path);

// Every name of one location in the host's usual form, cleaned, each once, the usual one
// first: dosName (the final path by drive letter, "\\?\" taken off; empty when the volume
// has no letter), then guidPath (the final path by volume GUID) with its volume replaced
// by each folder the volume is mounted at, in the system's order. The GUID path itself
// when nothing else names the place; empty when there is neither name.
std::vector<std::string> LocationNames(std::string_view dosName, std::string_view guidPath,
                                       const std::vector<std::string>& mountFolders);

// How a final path names the volume the file lies on.
enum class Naming { kDriveLetter, kGuid };

// A final path as the system reports it ("\\?\C:\x", "\\?\Volume{...}\x"), or the
// system's error code when it reports none (path empty).
struct FinalName {
  std::string path;
  int error = 0;
};

// The Windows system's answers about where an open file (a HANDLE) lies: its final path
// with its volume named as asked; its path within its volume ("\Orvandelium\a.log",
// empty when unknown); and the folders a volume ("\\?\Volume{...}\") is mounted at,
// drive roots ("D:\") and mounted folders ("C:\Data\Disk2\"), in the system's order,
// empty when it has none or cannot tell. Replaceable; tests swap them and restore them,
// to set up volumes that a test machine lacks. POSIX has no such questions: there they
// answer nothing and nothing asks them.
extern std::function<FinalName(std::intptr_t handle, Naming naming)> finalPathName;
extern std::function<std::string(std::intptr_t handle)> pathWithinVolume;
extern std::function<std::vector<std::string>(const std::string& volume)> mountFolders;

}  // namespace platform::volume
