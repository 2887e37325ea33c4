// The plugin's configuration as its JSON file gives it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "common/json/record.h"
#include "common/runtime/logger/level.h"
#include "common/runtime/logger/level_json.h"

namespace model {

struct PluginPath {
  // The URL path under which the upload command is served; empty when not configured,
  // which no request path matches.
  std::string CommandUpload;
};

struct PluginConfig {
  model::PluginPath PluginPath;
  // The all-empty level (key missing) counts as INFO.
  common::runtime::logger::LogLevel LogLevel;
  int64_t MaxLogFileSizeInMB = 0;
  int32_t OldLogFileToKeep = 0;
};

inline auto JsonFields(const PluginPath*) {
  return std::tuple{common::json::Field{"commandUpload", &PluginPath::CommandUpload}};
}

inline auto JsonFields(const PluginConfig*) {
  using common::json::Field;
  return std::tuple{Field{"pluginPath", &PluginConfig::PluginPath}, Field{"logLevel", &PluginConfig::LogLevel},
                    Field{"maxLogFileSizeInMB", &PluginConfig::MaxLogFileSizeInMB},
                    Field{"oldLogFileToKeep", &PluginConfig::OldLogFileToKeep}};
}

}  // namespace model
