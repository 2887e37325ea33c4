#include "main/plugin.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/app/app.h"
#include "common/clar/clar.h"

namespace plugin {

namespace {

void ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

void PrintAndExit(const std::string& message) {
  std::cout << message;
  std::cout.flush();
  std::exit(1);
}

}  // namespace

std::function<void(const std::string&)> exitOnStartupFailure = PrintAndExit;

std::string RewriteConfigPath(std::string path) {
  ReplaceFirst(path, "\\velo-dray\\", "\\velodray\\");
  ReplaceFirst(path, "/velo-dray/", "/velodray/");
  return path;
}

common::Status runPlugin(const std::vector<std::string>&) {
  auto& holder = common::clar::serviceInitHolder();
  if (!holder) holder = std::make_unique<common::clar::serviceInit>();
  holder->SetupOsArgs(std::string(kDefaultConfigName), std::string(kDefaultLogName),
                      common::clar::OsArgs(), kConfigArgIndex, kLogArgIndex);
  const std::string configPath = RewriteConfigPath(holder->GetConfigPath());
  exitOnStartupFailure("error while reading config: the configuration reader is not built yet (" +
                       configPath + ")");
  return std::nullopt;
}

int Main() {
  common::app::Create(runPlugin, common::clar::OsArgs());
  return 0;
}

}  // namespace plugin
