/*
 * Shortens a linker symbol to the bare function name that stack frames show: FunctionName
 * demangles it where possible, and ShortName cuts off what follows the name.
 */
#include "platform/symbol_name.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/scoped_handle.h"

namespace platform {

namespace {

std::string ShortName(std::string name) {
  // A name such as read@@V becomes read; an @ in first place stays, as cutting there would leave
  // nothing.
  if (const size_t at = name.find('@'); at != std::string::npos && at > 0) name.resize(at);
  if (const size_t clone = name.find(" [clone"); clone != std::string::npos) name.resize(clone);
  // Qualifiers of a member function follow its parameter list: "() const &&".
  for (;;) {
    if (name.ends_with(' ') || name.ends_with('&')) {
      name.pop_back();
    } else if (name.ends_with(" const") || name.ends_with(" volatile")) {
      name.resize(name.rfind(' '));
    } else {
      break;
    }
  }
  if (!name.ends_with(')')) return name;
  int depth = 0;
  // Counting from the end finds the parenthesis that opens the last group, so run(void (*)(int))
  // becomes run.
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == ')') ++depth;
    if (c == '(' && --depth == 0) {
      // "(anonymous namespace)" is part of the name, not a parameter list.
      if (i == 1) return name;
      name.resize(i - 1);
      return name;
    }
  }
  return name;
}

}  // namespace

std::string FunctionName(const char* symbol) {
  int status = 0;
  const ScopedHandle<MallocTraits<char>> plain(abi::__cxa_demangle(symbol, nullptr, nullptr, &status));
  // A plain C name such as main does not demangle and is shortened as it stands.
  if (status != 0 || !plain.Valid()) return ShortName(symbol);
  return ShortName(std::string(plain.Get()));
}

}  // namespace platform
