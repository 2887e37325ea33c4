/*
 * Resolves logger settings at the moment they are read and leaves the stored fields unchanged, so
 * an empty field stays recognisable as empty. Text falls back when empty, numbers through one
 * shared helper, and the default file path is built from the already resolved logger name.
 */
#include "common/runtime/logger/config.h"

#include "common/runtime/util/util.h"
#include "platform/path_rules.h"

namespace common::runtime::logger {

namespace {

constexpr int32_t kDefaultMaxSizeMiB = 20;
constexpr int32_t kDefaultMaxAgeDays = 30;
constexpr int32_t kDefaultMaxBackups = 5;
constexpr int32_t kDefaultCallDepth = 4;
constexpr std::string_view kDefaultFiller = "-";

int32_t OrDefault(int32_t value, int32_t fallback) { return value < 1 ? fallback : value; }

}  // namespace

std::string Config::name() const { return Name.empty() ? util::ProcessName() : Name; }

std::string Config::fileName() const {
  if (!FileName.empty()) return FileName;
  // Passing name() rather than Name makes an unnamed logger equal to the process, which drops the
  // suffix from the file name.
  return DefaultLogFileName(name(), util::ProcessName(), util::InvocationPath());
}

std::string Config::serviceName() const { return ServiceName.empty() ? util::ProcessName() : ServiceName; }

std::string Config::filler() const { return Filler.empty() ? std::string(kDefaultFiller) : Filler; }

// The name decides, not the order: OFF has order 0 just like an unset level and must not turn into
// INFO.
logger::LogLevel Config::logLevel() const { return LogLevel.name.empty() ? LevelInfo : LogLevel; }

logger::Destination Config::destination() const {
  return Destination.order < 1 || Destination.order > 4 ? DestinationFile : Destination;
}

int32_t Config::calldepth() const { return OrDefault(CallDepth, kDefaultCallDepth); }
// A size of 0 or less gives 20, so 0 cannot stand for "no limit".
int32_t Config::maxSize() const { return OrDefault(MaxSize, kDefaultMaxSizeMiB); }
int32_t Config::maxBackups() const { return OrDefault(MaxBackups, kDefaultMaxBackups); }
int32_t Config::maxAge() const { return OrDefault(MaxAge, kDefaultMaxAgeDays); }

std::string DefaultLogFileName(std::string_view loggerName, std::string_view processName, std::string_view folder) {
  std::string file(processName);
  if (loggerName != processName) {
    file += '-';
    for (const char c : loggerName) {
      if (c != ' ') file += c;
    }
  }
  file += ".log";
  return platform::path::Join({folder, file}, platform::path::kHostStyle);
}

}  // namespace common::runtime::logger
