#include "common/plugin/protocol/protocol.h"

#include <algorithm>
#include <cstring>

#include "common/base64/base64.h"
#include "base/format/format.h"
#include "base/text/text.h"

namespace common::plugin::protocol {

std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  if (!text::IsToken(key)) return out;
  bool upper = true;
  for (char& c : out) {
    c = upper ? text::ToUpper(c) : text::ToLower(c);
    upper = c == '-';
  }
  return out;
}

std::string Headers::GetKeyValue(std::string_view key) const {
  const auto it = find(key);
  // A key may be present with no values, and front() on an empty vector is undefined. GetKeyValues
  // does tell that case from an absent key.
  if (it == end() || it->second.empty()) return "";
  return it->second.front();
}

std::optional<std::vector<std::string>> Headers::GetKeyValues(std::string_view key) const {
  const auto it = find(key);
  if (it == end()) return std::nullopt;
  return it->second;
}

void Headers::SetKeyValue(std::string_view key, std::string value) { SetKeyValues(key, {std::move(value)}); }

void Headers::SetKeyValues(std::string_view key, std::vector<std::string> values) {
  const auto it = find(key);
  if (it != end()) {
    it->second = std::move(values);
    return;
  }
  emplace(std::string(key), std::move(values));
}

Result<size_t> StringBody::Read(char* buffer, size_t size) {
  // pos_ never passes the end, so the subtraction cannot wrap. Ten bytes read through a buffer of
  // four come out as 4, 4, 2 and then 0.
  const size_t n = std::min(size, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status ReadAll(BodyReader& body, std::string& out) {
  char buffer[32 * 1024];
  for (;;) {
    const auto n = body.Read(buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) return common::Ok();
    out.append(buffer, *n);
  }
}

void Response::SetError(ResponseStatus status, const common::Status& err) {
  Status = status;
  if (err.ok()) {
    Headers.SetKeyValue(kHeaderErrorCode, "");
    return;
  }
  Headers.SetKeyValue(kHeaderErrorCode, err.error().Text());
  Headers.SetKeyValue(kHeaderContentType, "text/plain");
  std::string text = format::Format("%+v", err.error());
  if (Body) {
    text += "\nContent (Base64 Encoded):\n";
    std::string old;
    // A failed read ends the copy; what was read before it is still shown.
    ReadAll(*Body, old).IgnoreError("a failed read ends the copy; what was read before it is still shown");
    text += base64::Encode(old);
  }
  Body = std::make_shared<StringBody>(std::move(text));
}

void FormatValue(std::string& out, const Headers& headers, common::Spec) {
  out += "map[";
  bool first = true;
  for (const auto& [key, values] : headers) {
    if (!first) out += ' ';
    first = false;
    out += key;
    out += ':';
    // Values use a fixed spec, whatever the caller passed.
    common::format::FormatValue(out, values, common::Spec{'v', false});
  }
  out += ']';
}

void FormatValue(std::string& out, const Request& req, common::Spec spec) {
  const std::string route = req.Route != nullptr ? "&{Path:" + req.Route->Path + "}" : "<nil>";
  // Reading the body here would leave nothing for the handler.
  const std::string body = req.Body ? "{...}" : "<nil>";
  common::format::RecordWriter(out, spec)
      .Field("Path", req.Path)
      .Field("Headers", req.Headers)
      .Field("Body", body)
      .Field("Route", route)
      .Field("TransactionID", req.TransactionID);
}

void FormatValue(std::string& out, const Response& res, common::Spec spec) {
  const std::string body = res.Body ? "{...}" : "<nil>";
  common::format::RecordWriter(out, spec)
      .Field("Headers", res.Headers)
      .Field("Body", body)
      .Field("Status", res.Status)
      .Field("TransactionID", res.TransactionID);
}

}  // namespace common::plugin::protocol
