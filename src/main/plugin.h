// Start-up of the plugin: the first logger, the command line, the configuration, the
// configured logger and the dispatcher of the one request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/plugin_config.h"

namespace plugin {

// Argument 1 names the configuration file; this name in the working directory is
// used when it is missing or empty.
inline constexpr std::string_view kDefaultConfigName = "velo-dray_agent_plugin_cfg.json";
// Argument 2 names a log file; it has no effect on where the plugin logs.
inline constexpr std::string_view kDefaultLogName = "tvn_velo_dray_plugin.log";
inline constexpr int kConfigArgIndex = 1;
inline constexpr int kLogArgIndex = 2;
// The service name of every log record.
inline constexpr std::string_view pluginServiceName = "VELO-DRAY-PLUGIN";

// The configuration path with its first "\velo-dray\" and then its first "/velo-dray/"
// folder renamed to "velodray" (compared exactly, one occurrence each).
std::string RewriteConfigPath(std::string path);

// Ends the process after a start-up failure: the message on standard output without a
// line end, exit status 1.
[[noreturn]] void exitOnStartupFailure(const std::string& message);

// Creates the plugin's logger: level INFO, records on standard error. On failure the
// process ends with "error while initializing a logger: ".
void createInitialConfigLogger();

// Applies the configuration's level and limits to the plugin's logger; records stay
// on standard error. On failure the process ends as createInitialConfigLogger does.
void updateLogger(const model::PluginConfig& cfg);

// The plugin's default action. Reads the process argument list itself; always returns
// no error (failures end the process or are logged).
common::Status runPlugin(const std::vector<std::string>& positional);

// The process entry after the arguments are known; returns the exit status.
int Main();

}  // namespace plugin
