#include "common/json/json.h"

#include <iterator>

#include "common/exception/exception.h"
#include "platform/file_errors.h"

namespace common::json {

namespace {

Error NewCode(std::string_view code, std::optional<Error> inner = std::nullopt) {
  return exception::New(std::string(code), std::move(inner));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Status deserializerJSONImpl::ReadFile(Target target, const std::string& path) const {
  return json::ReadFile(target, path);
}

Status deserializerJSONImpl::ReadString(Target target, std::string_view text) const {
  return json::ReadString(target, text);
}

Status ReadString(Target target, std::string_view text) {
  if (text.empty()) return NewCode(kJSONBlankString);
  return Deserialize(target, text);
}

Status ReadFile(Target target, const std::string& path) {
  if (path.empty()) return NewCode(kJSONEmptyFilePath);
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    const auto [classified, code] = GetOsErrorMessage(bytes.error());
    return NewCode(classified ? std::string_view(code) : kJSONInvalidFilePathOrUnableToRead, bytes.error());
  }
  return Deserialize(target, *bytes);
}

Status Deserialize(Target target, std::string_view bytes) {
  if (Status err = isValidObject(target)) return err;
  size_t i = 0;
  while (i < bytes.size() && IsBlank(bytes[i])) ++i;
  if (i == bytes.size() || bytes[i] == ']' || bytes[i] == '}') return NewCode(kJSONInvalidStream);
  auto value = Parse(bytes, ParseMode::FirstValue);
  if (!value) return NewCode(kJSONFailedToDeserialize, value.error());
  if (Status err = target.DecodeFrom(*value)) return NewCode(kJSONFailedToDeserialize, std::move(*err));
  return std::nullopt;
}

Status Deserialize(Target target, std::istream& stream) {
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return Deserialize(target, bytes);
}

Status isValidObject(Target target) {
  if (target.IsNull()) return NewCode(kJSONNotAPointerOrNil);
  return std::nullopt;
}

std::pair<bool, std::string> GetOsErrorMessage(const Error& err) {
  if (platform::IsNotExist(err)) return {true, std::string(kJSONFileNotFound)};
  if (platform::IsPermission(err)) return {true, std::string(kJSONFilePermissionDenied)};
  return {false, ""};
}

}  // namespace common::json
