#include "config/config.h"

#include "common/json/record.h"
#include "common/json/value.h"
#include "common/runtime/logger/level_json.h"
#include "common/runtime/logger/logger.h"
#include "platform/file_errors.h"

namespace config {

// The format ends the message with its own line end, so the record gets no second one.
constexpr std::string_view kReadFailedFormat = "Reading configuration from JSON (%s) failed: %s\n";

namespace {

// Far above any real configuration (a few hundred bytes); the reader's tree takes
// many times a document's size, so a runaway file would otherwise take the memory.
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

ConfigRef& Loaded() {
  static ConfigRef loaded;
  return loaded;
}

}  // namespace

common::Result<ConfigRef> DecodeConfig(std::string_view text) {
  const common::Result<common::json::Value> first = common::json::Parse(text, common::json::ParseMode::FirstValue);
  if (!first) return common::Fail(first.error());
  // A null document decodes to no record, and the plugin cannot run without one.
  if (first->kind == common::json::Kind::Null) {
    return common::Fail("configuration is null, expected a JSON object");
  }
  auto cfg = std::make_shared<model::PluginConfig>();
  if (common::Status err = common::json::DecodeValue(*first, *cfg); !err.ok()) return common::Fail(err.error());
  return cfg;
}

common::Result<ConfigRef> ReadConfigFromJSON(const std::string& path) {
  auto& log = common::runtime::logger::Get();
  const std::string& txn = common::runtime::logger::currentTransactionID;
  log.Debug(txn, "Looking for JSON config file (%s)", path);
  const common::Result<std::string> text = platform::ReadWholeFile(path, kMaxConfigBytes);
  if (!text) {
    log.Error(txn, common::runtime::logger::kUnableToParseData, kReadFailedFormat, path, text.error());
    return common::Fail(text.error());
  }
  common::Result<ConfigRef> cfg = DecodeConfig(*text);
  if (!cfg) {
    log.Error(txn, common::runtime::logger::kUnableToParseData, kReadFailedFormat, path, cfg.error());
    return cfg;
  }
  log.Debug(txn, "Configuration has been read from JSON (%s) successfully\n", path);
  return cfg;
}

common::Result<ConfigRef> LoadConfig(const std::string& path) {
  if (Loaded()) return Loaded();
  common::Result<ConfigRef> cfg = ReadConfigFromJSON(path);
  if (cfg) Loaded() = *cfg;
  return cfg;
}

ConfigRef LoadedConfig() { return Loaded(); }

void ResetLoadedConfig() { Loaded().reset(); }

}  // namespace config
