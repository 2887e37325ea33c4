// Mapping between JSON and the program's records, in both directions, from one
// declaration of each record's fields.
//
// A record lists its fields once, by a function found beside it (argument-dependent
// lookup) that returns the fields in declaration order:
//
//   namespace model {
//   struct PluginPath { std::string CommandUpload; };
//   struct PluginConfig {
//     model::PluginPath PluginPath;   // qualified, since the member reuses the type's name
//     logger::LogLevel LogLevel;
//     int64_t MaxLogFileSizeInMB = 0;
//     int32_t OldLogFileToKeep = 0;
//   };
//   inline auto JsonFields(const PluginPath*) {
//     return std::tuple{common::json::Field{"commandUpload", &PluginPath::CommandUpload}};
//   }
//   inline auto JsonFields(const PluginConfig*) {
//     using common::json::Field;
//     return std::tuple{Field{"pluginPath", &PluginConfig::PluginPath},
//                       Field{"logLevel", &PluginConfig::LogLevel},
//                       Field{"maxLogFileSizeInMB", &PluginConfig::MaxLogFileSizeInMB},
//                       Field{"oldLogFileToKeep", &PluginConfig::OldLogFileToKeep}};
//   }
//   }  // namespace model
//
//   model::PluginConfig cfg;
//   common::Status err = common::json::Unmarshal(text, cfg);   // the whole text is one value
//   common::Result<std::string> out = common::json::Marshal(cfg);
//
// A type with its own JSON form supplies either or both of, beside the type:
//   common::Status ReadJson(const common::json::Value& value, T& target);
//   void WriteJson(std::string& out, const T& value);    // or returning common::Status
// ReadJson receives every value for such a field, null included.
//
// A Value field keeps the raw parsed value; Marshal of a Value gives its compact text
// (numbers as Value keeps them), which is what a ReadJson that compares raw texts wants.
//
// Field types: Value, std::string, bool, the integer types, float and double, records,
// std::vector<T>, std::optional<T>, std::map<std::string, T>, and types with ReadJson /
// WriteJson.
//
// Reading rules:
//  - An object fills a record member by member, in document order. A member name is
//    matched to the field keys exactly, and failing that without regard to ASCII letter
//    case. A later member that matches the same field overwrites the earlier one.
//    Members that match no field are skipped, at every level.
//  - null leaves a text, number, truth value or record unchanged, and empties a list,
//    an optional or a map. A top-level null leaves the target unchanged.
//  - A list takes the array's length; elements are decoded over the existing ones.
//  - Integers must be written without fraction or exponent and fit their field's type.
//  - A value of the wrong kind fails the decode, but only after the whole value has
//    been read: every other member is still filled. The first such failure is returned:
//      "cannot unmarshal number into field protocol of type string"
//      "cannot unmarshal number 1.5 into field maxLogFileSizeInMB of type int64"
//      "cannot unmarshal array into value of type object"          (the top level)
//    Nested fields are named by their key path: "pluginPath.commandUpload".
// Writing: compact, fields in declaration order, strings escaped as AppendString does,
// an empty optional as null. A float that is not finite cannot be written.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "common/json/value.h"
#include "common/json/write.h"
#include "base/text/text.h"

namespace common::json {

// One field of a record: its JSON key and the member it fills.
template <typename T, typename M>
struct Field {
  std::string_view key;
  M T::*member;
};

template <typename T>
concept Record = requires {
  JsonFields(static_cast<const T*>(nullptr));
};

template <typename T>
concept CustomRead = requires(const Value& v, T& t) {
  { ReadJson(v, t) } -> std::convertible_to<Status>;
};

template <typename T>
concept CustomWrite = requires(std::string& out, const T& t) {
  WriteJson(out, t);
};

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename E>
struct IsOptional<std::optional<E>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename E, typename C, typename A>
struct IsMap<std::map<std::string, E, C, A>> : std::true_type {};

template <typename T>
std::string TypeName() {
  if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::integral<T>) {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::floating_point<T>) {
    return "float" + std::to_string(sizeof(T) * 8);
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (IsOptional<T>::value) {
    return TypeName<typename T::value_type>();
  } else if constexpr (IsMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else if constexpr (Record<T>) {
    return "object";
  } else {
    return "value";
  }
}

// What a decode has met so far: the first failure and the key path being filled.
struct DecodeState {
  Status error;
  std::string path;

  void Mismatch(std::string_view found, const std::string& type);
};

// Fills the path while a member is decoded.
class PathScope {
 public:
  PathScope(DecodeState& state, std::string_view key) : state_(state), size_(state.path.size()) {
    if (!state_.path.empty()) state_.path += '.';
    state_.path += key;
  }
  ~PathScope() { state_.path.resize(size_); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  DecodeState& state_;
  size_t size_;
};

// Reads an integer literal into I; false when it has a fraction or exponent or does
// not fit.
template <std::integral I>
bool ParseInteger(std::string_view text, I& out) {
  using Wide = std::conditional_t<std::is_signed_v<I>, long long, unsigned long long>;
  Wide wide{};
  const auto res = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  if (!std::in_range<I>(wide)) return false;
  out = static_cast<I>(wide);
  return true;
}

template <std::floating_point F>
bool ParseFloat(std::string_view text, F& out) {
  F value{};
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

template <typename T>
void DecodeInto(const Value& v, T& out, DecodeState& state);

template <typename T>
void DecodeRecord(const Value& v, T& out, DecodeState& state) {
  const auto fields = JsonFields(static_cast<const T*>(nullptr));
  constexpr size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  for (const Member& m : v.members) {
    size_t index = kCount;
    std::apply(
        [&](const auto&... f) {
          size_t i = 0;
          ((index == kCount && f.key == m.key ? (index = i, 0) : 0, ++i), ...);
        },
        fields);
    if (index == kCount) {
      std::apply(
          [&](const auto&... f) {
            size_t i = 0;
            ((index == kCount && text::EqualFold(f.key, m.key) ? (index = i, 0) : 0, ++i), ...);
          },
          fields);
    }
    if (index == kCount) continue;
    const auto decode_field = [&](const auto& f) {
      const PathScope scope(state, f.key);
      DecodeInto(m.value, out.*(f.member), state);
    };
    std::apply(
        [&](const auto&... f) {
          size_t i = 0;
          ((i++ == index ? decode_field(f) : void()), ...);
        },
        fields);
  }
}

template <typename T>
void DecodeInto(const Value& v, T& out, DecodeState& state) {
  if constexpr (CustomRead<T>) {
    Status err = ReadJson(v, out);
    if (!err.ok() && state.error.ok()) state.error = std::move(err);
  } else if constexpr (IsOptional<T>::value) {
    if (v.kind == Kind::Null) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    DecodeInto(v, *out, state);
  } else {
    if (v.kind == Kind::Null) {
      if constexpr (IsVector<T>::value || IsMap<T>::value) out.clear();
      return;
    }
    if constexpr (std::same_as<T, Value>) {
      out = v;
    } else if constexpr (std::same_as<T, std::string>) {
      if (v.kind != Kind::String) return state.Mismatch(KindName(v.kind), TypeName<T>());
      out = v.text;
    } else if constexpr (std::same_as<T, bool>) {
      if (v.kind != Kind::Bool) return state.Mismatch(KindName(v.kind), TypeName<T>());
      out = v.boolean;
    } else if constexpr (std::integral<T>) {
      if (v.kind != Kind::Number) return state.Mismatch(KindName(v.kind), TypeName<T>());
      if (!ParseInteger(v.text, out)) state.Mismatch("number " + v.text, TypeName<T>());
    } else if constexpr (std::floating_point<T>) {
      if (v.kind != Kind::Number) return state.Mismatch(KindName(v.kind), TypeName<T>());
      if (!ParseFloat(v.text, out)) state.Mismatch("number " + v.text, TypeName<T>());
    } else if constexpr (IsVector<T>::value) {
      if (v.kind != Kind::Array) return state.Mismatch(KindName(v.kind), TypeName<T>());
      out.resize(v.items.size());
      for (size_t i = 0; i < v.items.size(); ++i) DecodeInto(v.items[i], out[i], state);
    } else if constexpr (IsMap<T>::value) {
      if (v.kind != Kind::Object) return state.Mismatch(KindName(v.kind), TypeName<T>());
      for (const Member& m : v.members) {
        const PathScope scope(state, m.key);
        DecodeInto(m.value, out[m.key], state);
      }
    } else if constexpr (Record<T>) {
      if (v.kind != Kind::Object) return state.Mismatch(KindName(v.kind), TypeName<T>());
      DecodeRecord(v, out, state);
    } else {
      static_assert(sizeof(T) == 0, "no JSON form: declare JsonFields or ReadJson for this type");
    }
  }
}

void AppendNumberText(std::string& out, long long value);
void AppendNumberText(std::string& out, unsigned long long value);
Status AppendFloatText(std::string& out, double value);

template <typename T>
Status EncodeInto(std::string& out, const T& value) {
  if constexpr (CustomWrite<T>) {
    if constexpr (std::convertible_to<decltype(WriteJson(out, value)), Status>) {
      return WriteJson(out, value);
    } else {
      WriteJson(out, value);
      return common::Ok();
    }
  } else if constexpr (std::same_as<T, Value>) {
    AppendValue(out, value);
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    AppendString(out, value);
  } else if constexpr (std::same_as<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::integral<T>) {
    if constexpr (std::is_signed_v<T>) {
      AppendNumberText(out, static_cast<long long>(value));
    } else {
      AppendNumberText(out, static_cast<unsigned long long>(value));
    }
  } else if constexpr (std::floating_point<T>) {
    return AppendFloatText(out, static_cast<double>(value));
  } else if constexpr (IsOptional<T>::value) {
    if (!value) {
      out += "null";
      return common::Ok();
    }
    return EncodeInto(out, *value);
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      if (Status err = EncodeInto(out, value[i]); !err.ok()) return err;
    }
    out += ']';
  } else if constexpr (IsMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ',';
      first = false;
      AppendString(out, key);
      out += ':';
      if (Status err = EncodeInto(out, item); !err.ok()) return err;
    }
    out += '}';
  } else if constexpr (Record<T>) {
    const auto fields = JsonFields(static_cast<const T*>(nullptr));
    Status err = common::Ok();
    out += '{';
    bool first = true;
    const auto encode_field = [&](const auto& f) {
      if (!err.ok()) return;
      if (!first) out += ',';
      first = false;
      AppendString(out, f.key);
      out += ':';
      err = EncodeInto(out, value.*(f.member));
    };
    std::apply([&](const auto&... f) { (encode_field(f), ...); }, fields);
    out += '}';
    return err;
  } else {
    static_assert(sizeof(T) == 0, "no JSON form: declare JsonFields or WriteJson for this type");
  }
  return common::Ok();
}

}  // namespace detail

// Maps a parsed value onto the target by the reading rules above.
template <typename T>
Status DecodeValue(const Value& value, T& target) {
  detail::DecodeState state;
  detail::DecodeInto(value, target, state);
  return state.error;
}

// Reads a text that holds exactly one JSON value, with white space around it only. A
// syntax error anywhere leaves the target untouched.
template <typename T>
Status Unmarshal(std::string_view text, T& target) {
  auto value = Parse(text, ParseMode::WholeDocument);
  if (!value) return value.error();
  return DecodeValue(*value, target);
}

// Appends the value's compact JSON form; fails only for a value that has none (a float
// that is not finite, or what a WriteJson refuses).
template <typename T>
Status AppendJson(std::string& out, const T& value) {
  return detail::EncodeInto(out, value);
}

// The value's compact JSON form.
template <typename T>
Result<std::string> Marshal(const T& value) {
  std::string out;
  if (Status err = AppendJson(out, value); !err.ok()) return Fail(std::move(err.error()));
  return out;
}

}  // namespace common::json
