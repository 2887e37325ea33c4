#include "main/plugin.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/app/app.h"
#include "common/clar/clar.h"
#include "common/runtime/logger/logger.h"
#include "config/config.h"
#include "web/server.h"

namespace plugin {

namespace logger = common::runtime::logger;

namespace {

void ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

logger::Config LoggerSettings(const logger::LogLevel& level, int32_t maxSize, int32_t maxBackups) {
  logger::Config c;
  c.MaxSize = maxSize;
  c.MaxAge = 0;
  c.MaxBackups = maxBackups;
  c.ServiceName = std::string(pluginServiceName);
  c.LogLevel = level;
  c.Destination = logger::DestinationStderr;
  return c;
}

// Opens the start-up failure message when the logger cannot be set up; the error follows.
constexpr std::string_view kLoggerStartFailed = "error while initializing a logger: ";

}  // namespace

void exitOnStartupFailure(const std::string& message) {
  std::cout << message;
  std::cout.flush();
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(1);
}

std::string RewriteConfigPath(std::string path) {
  // The separators belong to the pattern, so only a complete folder name matches:
  // "velo-dray\cfg.json" has none in front and stays as it is.
  ReplaceFirst(path, "\\velo-dray\\", "\\velodray\\");
  ReplaceFirst(path, "/velo-dray/", "/velodray/");
  return path;
}

void createInitialConfigLogger() {
  const logger::CreateResult created = logger::Create(LoggerSettings(logger::LevelInfo, 10, 1));
  if (!created.err.ok()) exitOnStartupFailure(std::string(kLoggerStartFailed) + created.err.error().Text());
}

void updateLogger(const model::PluginConfig& cfg) {
  // The size limit is handed over as its low 32 bits, as the logger's field holds.
  const auto maxSize = static_cast<int32_t>(static_cast<uint32_t>(cfg.MaxLogFileSizeInMB));
  const logger::CreateResult updated = logger::Update(LoggerSettings(cfg.LogLevel, maxSize, cfg.OldLogFileToKeep));
  if (!updated.err.ok()) exitOnStartupFailure(std::string(kLoggerStartFailed) + updated.err.error().Text());
}

common::Status runPlugin(const std::vector<std::string>&) {
  auto& holder = common::clar::serviceInitHolder();
  if (!holder) holder = std::make_unique<common::clar::serviceInit>();
  holder->SetupOsArgs(std::string(kDefaultConfigName), std::string(kDefaultLogName), common::clar::OsArgs(),
                      kConfigArgIndex, kLogArgIndex);
  const std::string configPath = RewriteConfigPath(holder->GetConfigPath());

  const common::Result<config::ConfigRef> cfg = config::LoadConfig(configPath);
  if (!cfg) {
    exitOnStartupFailure("error while reading config: " + cfg.error().Text());
  }
  updateLogger(**cfg);

  logger::Log& log = logger::Get();
  log.Info(logger::currentTransactionID, "Starting %s", pluginServiceName);
  if (const common::Status err = web::StartProcess(log); !err.ok()) {
    // The colon after the error is part of the record's text.
    log.Error(logger::currentTransactionID, logger::kResponseFailure, "Error while sending response %s:", err.error());
  }
  return common::Ok();
}

int Main() {
  createInitialConfigLogger();
  if (const common::Status err = common::app::Create(runPlugin, common::clar::OsArgs()); !err.ok()) {
    logger::Get().Error(logger::currentTransactionID, logger::kRequestError, "Unable to process Request %+v",
                        err.error());
  }
  return 0;
}

}  // namespace plugin
