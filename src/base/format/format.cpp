/*
 * Renders typed values through a percent format into text appended to the caller's string.
 * AppendFormatted walks the format and passes each value, through its type-erased Arg, to the
 * formatting function for its type; both integer widths meet in FormatInteger. A verb that a
 * formatter here does not know goes to BadVerb and becomes visible text, except that an error with
 * a detail decides for itself what to print.
 */
#include "base/format/format.h"
#include "base/text/text.h"

#include <charconv>
#include <cstdio>

namespace common::format {

namespace {

template <typename N>
void AppendNumber(std::string& out, N value) {
  // The longest 64-bit integers take 20 characters (a sign and 19 digits, or 20 digits unsigned),
  // so to_chars cannot run out of room and its error code is not checked.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// An integer under %d or %v; any other verb shows the number inside "%!x(...)".
template <typename N>
void FormatInteger(std::string& out, N value, Spec spec) {
  if (spec.verb == 'd' || spec.verb == 'v') {
    AppendNumber(out, value);
    return;
  }
  std::string shown;
  AppendNumber(shown, value);
  BadVerb(out, spec, shown);
}

}  // namespace

void BadVerb(std::string& out, Spec spec, std::string_view shown) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += shown;
  out += ')';
}

void FormatValue(std::string& out, std::string_view value, Spec spec) {
  switch (spec.verb) {
    case 's':
    case 'v': out += value; return;
    case 'q': out += text::Quote(value); return;
    default: BadVerb(out, spec, value);
  }
}

void FormatValue(std::string& out, bool value, Spec spec) {
  const std::string_view text = value ? "true" : "false";
  if (spec.verb == 'v' || spec.verb == 't') {
    out += text;
    return;
  }
  BadVerb(out, spec, text);
}

void FormatValue(std::string& out, double value, Spec spec) {
  char buf[64];
  // Without a format argument, to_chars writes the shortest text that reads back as the same
  // double: 0.1 gives "0.1". "%f" therefore prints the same as "%v", not six decimals.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  if (spec.verb == 'v' || spec.verb == 'g' || spec.verb == 'f') {
    out += text;
    return;
  }
  BadVerb(out, spec, text);
}

void FormatSigned(std::string& out, long long value, Spec spec) { FormatInteger(out, value, spec); }

void FormatUnsigned(std::string& out, unsigned long long value, Spec spec) { FormatInteger(out, value, spec); }

void FormatValue(std::string& out, const Error& value, Spec spec) {
  if (value.Detail() != nullptr) {
    value.Format(out, spec);  // the detail decides what each verb prints
    return;
  }
  if (spec.verb == 's' || spec.verb == 'v') {
    out += value.Text();
    return;
  }
  if (spec.verb == 'q') {
    out += text::Quote(value.Text());
    return;
  }
  BadVerb(out, spec, value.Text());
}

void AppendFormatted(std::string& out, std::string_view format, std::span<const Arg> args) {
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    Spec spec{};
    while (i < format.size() && std::string_view("+-# 0").find(format[i]) != std::string_view::npos) {
      if (format[i] == '+') spec.plus = true;
      ++i;
    }
    while (i < format.size() && ((format[i] >= '0' && format[i] <= '9') || format[i] == '.')) ++i;
    // Also reached by "%+" or "%5" with nothing after it. The break leaves only this loop, so
    // unused values are still reported below.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    // Tested before the values are counted, so "%%" consumes none of them.
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    args[next++].AppendTo(out, spec);
  }
  for (; next < args.size(); ++next) {
    out += "%!(EXTRA ";
    args[next].AppendTo(out, Spec{'v', false});
    out += ')';
  }
}

}  // namespace common::format
