// Start-up of the plugin: the first logger, the command line, the configuration, the
// configured logger and the dispatcher of the one request.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace plugin {

// Argument 1 names the configuration file; this name in the working directory is
// used when it is missing or empty.
inline constexpr std::string_view kDefaultConfigName = "velo-dray_agent_plugin_cfg.json";
// Argument 2 names a log file; it has no effect on where the plugin logs.
inline constexpr std::string_view kDefaultLogName = "tvn_velo_dray_plugin.log";
inline constexpr int kConfigArgIndex = 1;
inline constexpr int kLogArgIndex = 2;

// The configuration path with its first "\velo-dray\" and then its first "/velo-dray/"
// folder renamed to "velodray" (compared exactly, one occurrence each).
std::string RewriteConfigPath(std::string path);

// Ends the process after a start-up failure: the message on standard output without a
// line end, exit status 1. Replaced in tests.
extern std::function<void(const std::string& message)> exitOnStartupFailure;

// The plugin's default action. Reads the process argument list itself; always returns
// no error (failures end the process or are logged).
common::Status runPlugin(const std::vector<std::string>& positional);

// The process entry after the arguments are known; returns the exit status.
int Main();

}  // namespace plugin
