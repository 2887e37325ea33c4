#include "common/runtime/logger/level_json.h"

namespace common::runtime::logger {

namespace {

// The text a JSON string was written as, quotes included; other kinds never name a
// level or destination, so their exact text does not matter.
std::string QuotedOrKind(const common::json::Value& value) {
  if (value.kind != common::json::Kind::String) return std::string(common::json::KindName(value.kind));
  return "\"" + value.text + "\"";
}

}  // namespace

common::Status ReadJson(const common::json::Value& value, LogLevel& target) {
  if (value.kind == common::json::Kind::Null) return common::Ok();
  target = LogLevelFromJSON(QuotedOrKind(value));
  return common::Ok();
}

// An unset level or destination has no name to write; null keeps the output valid JSON
// and reads back as unset.
void WriteJson(std::string& out, const LogLevel& level) { out += level.value.empty() ? "null" : level.value; }

common::Status ReadJson(const common::json::Value& value, Destination& target) {
  if (value.kind == common::json::Kind::Null) return common::Ok();
  target = DestinationFromJSON(QuotedOrKind(value));
  return common::Ok();
}

void WriteJson(std::string& out, const Destination& destination) {
  out += destination.value.empty() ? "null" : destination.value;
}

}  // namespace common::runtime::logger
