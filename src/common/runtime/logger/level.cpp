/*
 * Turns raw JSON text into a level or destination by normalising it and searching a fixed table,
 * with a fallback in place of an error.
 */
#include "common/runtime/logger/level.h"

#include <array>

#include "base/text/text.h"

namespace common::runtime::logger {

namespace {

// A level missing from this table would be read as INFO, even though its constant exists.
constexpr std::array kLevels{LevelOff, LevelFatal, LevelError, LevelWarn, LevelInfo, LevelDebug, LevelTrace};
constexpr std::array kDestinations{DestinationFile, DestinationStdout, DestinationStderr, DestinationDiscard};

// Trimming stops at the quotes, so blanks inside them remain and prevent a match.
std::string TrimmedUpper(std::string_view raw) { return text::ToUpper(text::Trim(raw, text::kBlanks)); }

}  // namespace

LogLevel LogLevelFromJSON(std::string_view raw) {
  const std::string text = TrimmedUpper(raw);
  for (const LogLevel& level : kLevels) {
    if (text == level.value) return level;
  }
  return LevelInfo;
}

Destination DestinationFromJSON(std::string_view raw) {
  const std::string text = TrimmedUpper(raw);
  for (const Destination& destination : kDestinations) {
    if (text == destination.value) return destination;
  }
  return DestinationFile;
}

}  // namespace common::runtime::logger
