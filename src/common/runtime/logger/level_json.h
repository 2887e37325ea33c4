// The JSON forms of levels, destinations and logger settings, for the record mapping of
// common/json: a configuration file can carry a level, and a Config writes itself with
// the keys of its serialised form.
#pragma once

#include <string>
#include <tuple>

#include "base/error.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/level.h"

namespace common::runtime::logger {

// Reads a level by LogLevelFromJSON: only a string naming a level matches; any other
// value gives INFO, and null leaves the level unset (which the logger reads as INFO).
// Never fails.
common::Status ReadJson(const common::json::Value& value, LogLevel& target);
// Writes the level's quoted name; an unset level as null.
void WriteJson(std::string& out, const LogLevel& level);

// Reads a destination the same way; anything unrecognised gives FILE, null leaves it
// unset (which counts as FILE). Never fails.
common::Status ReadJson(const common::json::Value& value, Destination& target);
void WriteJson(std::string& out, const Destination& destination);

inline auto JsonFields(const Config*) {
  using common::json::Field;
  return std::tuple{Field{"name", &Config::Name},
                    Field{"filename", &Config::FileName},
                    Field{"maxsize", &Config::MaxSize},
                    Field{"maxage", &Config::MaxAge},
                    Field{"maxbackups", &Config::MaxBackups},
                    Field{"servicename", &Config::ServiceName},
                    Field{"filler", &Config::Filler},
                    Field{"logLevel", &Config::LogLevel},
                    Field{"destination", &Config::Destination},
                    Field{"CallDepth", &Config::CallDepth}};
}

}  // namespace common::runtime::logger
