#include "common/runtime/logger/level.h"

#include <array>

namespace common::runtime::logger {

namespace {

constexpr std::array kLevels{LevelOff, LevelFatal, LevelError, LevelWarn, LevelInfo, LevelDebug, LevelTrace};
constexpr std::array kDestinations{DestinationFile, DestinationStdout, DestinationStderr, DestinationDiscard};

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string TrimmedUpper(std::string_view raw) {
  while (!raw.empty() && IsJSONSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsJSONSpace(raw.back())) raw.remove_suffix(1);
  std::string out(raw);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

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
