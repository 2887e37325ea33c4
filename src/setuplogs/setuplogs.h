// The setup-log files that the "InstallationLogs" entry of a task stands for.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_rules.h"
#include "platform/pattern.h"

namespace setuplogs {

// Folders beside the install root that hold setup logs, in the order they are listed.
inline constexpr std::array<std::string_view, 3> kFolders = {"SetupLogs", "KessaSetupLogs", "OrvandeliumSetupLogs"};
// Names that contain a dot.
inline constexpr std::string_view kFilePattern = "*.*";

// The dotted names in each setup-log folder beside the root (the root's parent folder),
// folder by folder, each in byte order. Never fails: a folder that is missing, unreadable
// or without such names is logged at error level and contributes nothing. The program
// uses the host's rules and file system; tests pass others.
std::vector<std::string> SetupLogs(const std::string& root, platform::path::Style style = platform::path::kHostStyle,
                                   const platform::pattern::Folders& folders = platform::pattern::HostFolders());

}  // namespace setuplogs
