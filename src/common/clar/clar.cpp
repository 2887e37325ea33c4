/*
 * Derives the configuration path, log path and executable folder from an argument list, and keeps
 * the process-wide argument list and service object in function-local statics, built on first
 * call. SetupOsArgs stores the fallback names before it looks at the arguments.
 */
#include "common/clar/clar.h"

#include "platform/path_rules.h"

namespace common::clar {

namespace {

std::vector<std::string>& StoredArgs() {
  static std::vector<std::string> args;
  return args;
}

bool ArgumentAt(const std::vector<std::string>& args, int index, std::string& into) {
  if (index < 0 || static_cast<size_t>(index) >= args.size() || args[index].empty()) {
    return false;
  }
  into = args[index];
  return true;
}

}  // namespace

void serviceInit::SetupOsArgs(const std::string& configName, const std::string& logName,
                              const std::vector<std::string>& args, int configIdx, int logIdx) {
  configFilePath = configName;
  logFilePath = logName;
  configIndex = configIdx;
  logIndex = logIdx;
  // ArgumentAt leaves its target alone when it fails, so the fallback stored above stays and the
  // result can be ignored.
  ArgumentAt(args, configIdx, configFilePath);
  ArgumentAt(args, logIdx, logFilePath);
  setupExecutablePath(args);
}

void serviceInit::setupExecutablePath(const std::vector<std::string>& args) {
  // Without an argument 0 the folder keeps its earlier value.
  if (args.empty() || args.front().empty()) return;
  executablePath = platform::path::Dir(args.front(), platform::path::Style::kWindows);
}

std::unique_ptr<ServiceInit>& serviceInitHolder() {
  static std::unique_ptr<ServiceInit> holder;
  return holder;
}

const std::vector<std::string>& OsArgs() { return StoredArgs(); }
void SetOsArgs(std::vector<std::string> args) { StoredArgs() = std::move(args); }

}  // namespace common::clar
