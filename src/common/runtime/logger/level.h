// Severity levels and output destinations of a logger, with their JSON forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common::runtime::logger {

// One severity level. A larger order is more verbose. The all-empty record means that
// no level was set; the logger reads it as INFO, so it differs from OFF.
struct LogLevel {
  int32_t order = 0;
  std::string_view name;   // the record label: the level's name padded to six characters
  std::string_view value;  // the JSON form: the name in capitals within double quotes

  friend bool operator==(const LogLevel&, const LogLevel&) = default;
};

inline constexpr LogLevel LevelOff{0, "OFF   ", "\"OFF\""};
inline constexpr LogLevel LevelFatal{10, "FATAL ", "\"FATAL\""};
inline constexpr LogLevel LevelError{20, "ERROR ", "\"ERROR\""};
inline constexpr LogLevel LevelWarn{30, "WARN  ", "\"WARN\""};
inline constexpr LogLevel LevelInfo{40, "INFO  ", "\"INFO\""};
inline constexpr LogLevel LevelDebug{50, "DEBUG ", "\"DEBUG\""};
inline constexpr LogLevel LevelTrace{60, "TRACE ", "\"TRACE\""};

// The stream that receives a logger's records. The all-empty record (order 0) means no
// destination was set; it counts as FILE.
struct Destination {
  int32_t order = 0;
  std::string_view value;  // the JSON form, quotes included

  friend bool operator==(const Destination&, const Destination&) = default;
};

inline constexpr Destination DestinationFile{1, "\"FILE\""};
inline constexpr Destination DestinationStdout{2, "\"STDOUT\""};
inline constexpr Destination DestinationStderr{3, "\"STDERR\""};
inline constexpr Destination DestinationDiscard{4, "\"DISCARD\""};

// Reads a level from the raw JSON text of a value: trimmed, upper-cased and compared,
// quotes included, with each level's JSON form. Never fails: anything else is INFO.
LogLevel LogLevelFromJSON(std::string_view raw);
// Reads a destination the same way; anything unrecognised is FILE.
Destination DestinationFromJSON(std::string_view raw);

// The JSON forms written for a level and a destination: their quoted names.
inline std::string ToJSON(const LogLevel& level) { return std::string(level.value); }
inline std::string ToJSON(const Destination& destination) { return std::string(destination.value); }

}  // namespace common::runtime::logger
