// The settings of one logger and the defaults that stand in for empty fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/runtime/logger/level.h"

namespace common::runtime::logger {

// The name under which module start-up registers its discarding logger.
inline constexpr std::string_view kDiscardLoggerName = "Discard-Logger";

// Settings of one logger. Every setting is read through its accessor, which gives the
// default when the field is empty (text), below 1 (number), has an empty level name or
// a destination order outside 1 to 4.
struct Config {
  std::string Name;         // registry key; default the process name
  std::string FileName;     // log file path (FILE only); default derived from the names
  int32_t MaxSize = 0;      // log file limit in MiB; default 20
  int32_t MaxAge = 0;       // days a backup remains; default 30
  int32_t MaxBackups = 0;   // backups that remain; default 5
  std::string ServiceName;  // service field of each record; default the process name
  std::string Filler;       // stands for the host name when it cannot be had; default "-"
  logger::LogLevel LogLevel;
  logger::Destination Destination;
  int32_t CallDepth = 0;  // how far up the call chain a record's location is taken; default 4

  std::string name() const;
  // The log file path: FileName, else "<process>[-<name without spaces>].log" in the
  // folder of the invoked program.
  std::string fileName() const;
  std::string serviceName() const;
  std::string filler() const;
  logger::LogLevel logLevel() const;
  logger::Destination destination() const;
  int32_t calldepth() const;
  int32_t maxSize() const;
  int32_t maxBackups() const;
  int32_t maxAge() const;
};

// The default log file path of a logger: the process name, then "-" and the logger's
// name without spaces when it differs from the process name, then ".log", in the folder.
std::string DefaultLogFileName(std::string_view loggerName, std::string_view processName, std::string_view folder);

}  // namespace common::runtime::logger
