#include "common/json/json.h"

#include <iterator>
#include <optional>

#include "common/exception/exception.h"
#include "base/text/text.h"
#include "platform/file_errors.h"

namespace common::json {

namespace {}  // namespace

Status deserializerJSONImpl::ReadFile(Target target, const std::string& path) const {
  // Without json:: the name would find this member first and call itself without end.
  return json::ReadFile(target, path);
}

Status deserializerJSONImpl::ReadString(Target target, std::string_view text) const {
  return json::ReadString(target, text);
}

Status ReadString(Target target, std::string_view text) {
  if (text.empty()) return exception::New(std::string(kJSONBlankString), std::nullopt);
  return Deserialize(target, text);
}

Status ReadFile(Target target, const std::string& path) {
  if (path.empty()) return exception::New(std::string(kJSONEmptyFilePath), std::nullopt);
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    const auto [classified, code] = GetOsErrorMessage(bytes.error());
    return exception::New(classified ? code : std::string(kJSONInvalidFilePathOrUnableToRead), bytes.error());
  }
  return Deserialize(target, *bytes);
}

Status Deserialize(Target target, std::string_view bytes) {
  if (Status err = isValidObject(target); !err.ok()) return err;
  size_t i = 0;
  while (i < bytes.size() && text::IsBlank(bytes[i])) ++i;
  if (i == bytes.size() || bytes[i] == ']' || bytes[i] == '}')
    return exception::New(std::string(kJSONInvalidStream), std::nullopt);
  auto value = Parse(bytes, ParseMode::FirstValue);
  if (!value) return exception::New(std::string(kJSONFailedToDeserialize), value.error());
  if (Status err = target.DecodeFrom(*value); !err.ok())
    return exception::New(std::string(kJSONFailedToDeserialize), std::move(err.error()));
  return common::Ok();
}

Status Deserialize(Target target, std::istream& stream) {
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return Deserialize(target, bytes);
}

Status isValidObject(Target target) {
  if (target.IsNull()) return exception::New(std::string(kJSONNotAPointerOrNil), std::nullopt);
  return common::Ok();
}

std::pair<bool, std::string> GetOsErrorMessage(const Error& err) {
  if (platform::IsNotExist(err)) return {true, std::string(kJSONFileNotFound)};
  if (platform::IsPermission(err)) return {true, std::string(kJSONFilePermissionDenied)};
  return {false, ""};
}

}  // namespace common::json
