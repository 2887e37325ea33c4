#include "common/json/record.h"

#include "base/text/text.h"

namespace common::json {

namespace detail {

void DecodeState::Mismatch(std::string_view found, const std::string& type) {
  if (!error.ok()) return;
  std::string text = "cannot unmarshal ";
  text += found;
  if (path.empty()) {
    text += " into value";
  } else {
    text += " into field ";
    text += path;
  }
  text += " of type ";
  text += type;
  error = Error(std::move(text));
}

void AppendNumberText(std::string& out, long long value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the buffer cannot run out.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendNumberText(std::string& out, unsigned long long value) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

Status AppendFloatText(std::string& out, double value) {
  if (!std::isfinite(value)) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return Error("unsupported value: " + std::string(buf, res.ptr));
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
  return common::Ok();
}

}  // namespace detail

}  // namespace common::json
