// The placeholder formatter behind every log message and formatted error text.
//
// Verbs: "%s" a text (an error by its text), "%d" an integer in decimal, "%v" a value
// in its default form, "%+v" its detailed form (records with field names, coded
// exceptions with their stack), "%q" a double-quoted text, "%%" a percent sign.
// Flags other than "+" and any width or precision digits are read and ignored.
//
// Mismatches never fail; they show in the output so the fault is visible in the log:
//   a placeholder without a value   -> "%!s(MISSING)"   (the verb in place of s)
//   a value without a placeholder   -> "%!(EXTRA value)" appended, one per value
//   a verb that does not fit a value -> "%!d(value)"     (the value in its "%v" form)
//   a "%" at the very end            -> "%!(NOVERB)"
//
// A type becomes printable by a free function found by argument-dependent lookup:
//   void FormatValue(std::string& out, const T& value, common::Spec spec);
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace common::format {

using common::Spec;

void FormatValue(std::string& out, std::string_view value, Spec spec);
inline void FormatValue(std::string& out, const std::string& value, Spec spec) {
  FormatValue(out, std::string_view(value), spec);
}
inline void FormatValue(std::string& out, const char* value, Spec spec) {
  FormatValue(out, std::string_view(value ? value : ""), spec);
}
void FormatValue(std::string& out, bool value, Spec spec);
void FormatValue(std::string& out, double value, Spec spec);
void FormatSigned(std::string& out, long long value, Spec spec);
void FormatUnsigned(std::string& out, unsigned long long value, Spec spec);
void FormatValue(std::string& out, const Error& value, Spec spec);

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void FormatValue(std::string& out, T value, Spec spec) {
  if constexpr (std::is_signed_v<T>) {
    FormatSigned(out, value, spec);
  } else {
    FormatUnsigned(out, value, spec);
  }
}

// Writes the "%!X(value)" form for a verb that does not fit the value.
void BadVerb(std::string& out, Spec spec, std::string_view shown);

// Declared before the concept so that records holding lists or optionals of standard
// types (whose lookup would otherwise only search namespace std) are printable too.
template <typename T>
void FormatValue(std::string& out, const std::optional<T>& value, Spec spec);
template <typename T>
void FormatValue(std::string& out, const std::vector<T>& values, Spec spec);

template <typename T>
concept Formattable = requires(std::string& out, const T& v, Spec s) {
  FormatValue(out, v, s);
};

// An absent optional prints "<nil>", a present one as its value.
template <typename T>
void FormatValue(std::string& out, const std::optional<T>& value, Spec spec) {
  if (!value) {
    out += "<nil>";
    return;
  }
  FormatValue(out, *value, spec);
}

// A list prints as "[a b c]" with each element in the same verb.
template <typename T>
void FormatValue(std::string& out, const std::vector<T>& values, Spec spec) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    FormatValue(out, values[i], spec);
  }
  out += ']';
}

// Writes a record as "{v1 v2}" or, for "%+v", "{Name1:v1 Name2:v2}".
class RecordWriter {
 public:
  RecordWriter(std::string& out, Spec spec) : out_(out), spec_(spec) { out_ += '{'; }
  ~RecordWriter() { out_ += '}'; }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  template <Formattable T>
  RecordWriter& Field(std::string_view name, const T& value) {
    if (!first_) out_ += ' ';
    first_ = false;
    if (spec_.plus) {
      out_ += name;
      out_ += ':';
    }
    FormatValue(out_, value, Spec{'v', spec_.plus});
    return *this;
  }

 private:
  std::string& out_;
  Spec spec_;
  bool first_ = true;
};

// One value handed to the formatter, type-erased; lives only during the call.
class Arg {
 public:
  template <typename T>
  Arg(const T& value)  // NOLINT: implicit on purpose, built from each argument
      : ptr_(&value), fn_(&Append<T>) {}
  Arg(const char* value) : ptr_(value), fn_(&AppendCString) {}  // NOLINT

  void AppendTo(std::string& out, Spec spec) const { fn_(out, ptr_, spec); }

 private:
  template <typename T>
  static void Append(std::string& out, const void* p, Spec spec) {
    if constexpr (std::is_array_v<T>) {
      FormatValue(out, std::string_view(static_cast<const char*>(p)), spec);
    } else {
      FormatValue(out, *static_cast<const T*>(p), spec);
    }
  }
  static void AppendCString(std::string& out, const void* p, Spec spec) {
    FormatValue(out, static_cast<const char*>(p), spec);
  }

  const void* ptr_;
  void (*fn_)(std::string&, const void*, Spec);
};

// Appends the format with its placeholders filled from the values.
void AppendFormatted(std::string& out, std::string_view format, std::span<const Arg> args);

// Returns the format with its placeholders filled from the values.
template <typename... Ts>
std::string Format(std::string_view format, const Ts&... values) {
  const std::array<Arg, sizeof...(Ts)> args{Arg(values)...};
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

// Returns one value in the form a verb gives it ("%v" by default).
template <typename T>
std::string ToString(const T& value, Spec spec = {}) {
  std::string out;
  Arg(value).AppendTo(out, spec);
  return out;
}

}  // namespace common::format
