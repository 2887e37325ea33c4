// Loading the plugin's configuration file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/plugin_config.h"

namespace config {

using ConfigRef = std::shared_ptr<const model::PluginConfig>;

// The loaded configuration: read by the first successful call and kept for the rest
// of the process; later calls return it without reading anything. A failed load
// keeps nothing, so the next call reads again.
common::Result<ConfigRef> LoadConfig(const std::string& path);

// Reads and decodes the file: one JSON object, keys matched without regard to letter
// case, the last of repeated keys winning, unknown keys ignored, only the first value
// read. Fails for a file that cannot be read, is longer than 1 MiB, is no JSON object (null included, or a
// byte-order mark in front), or holds a number that does not fit its field.
common::Result<ConfigRef> ReadConfigFromJSON(const std::string& path);

// Decodes the file's text by the rules of ReadConfigFromJSON, without reading or logging.
common::Result<ConfigRef> DecodeConfig(std::string_view text);

// The configuration kept by LoadConfig; null before the first successful load.
ConfigRef LoadedConfig();

// Forgets the loaded configuration; for tests.
void ResetLoadedConfig();

}  // namespace config
