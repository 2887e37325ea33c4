#include "common/json/record.h"

namespace common::json {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace detail {

void DecodeState::Mismatch(std::string_view found, const std::string& type) {
  if (error) return;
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
  return std::nullopt;
}

}  // namespace detail

}  // namespace common::json
