// The function symbols that a Windows build embeds into its executable, where the
// program looks up the names of its own stack frames (the system's debug helpers
// cannot read the debug data of this compiler).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Name of the executable's section that holds the table; the build's post-link step
// (cmake/embed_symbols.cmake) writes it under the same name.
inline constexpr std::string_view kSymbolSection = ".velosym";

// The table's text is one line per symbol, "<offset> <name>": the offset of the
// symbol's first byte from the image base in hexadecimal, then the linker's (mangled)
// name. The views point into the text, which must outlive the table.
class SymbolTable {
 public:
  // Reads the lines in any order; a line that does not have this form is skipped.
  explicit SymbolTable(std::string_view text);

  // The name of the last symbol that starts at or before offset, or an empty view
  // when none does. Symbols have no sizes: the caller makes sure that the offset lies
  // in code that the table covers.
  std::string_view Find(uint32_t offset) const;

 private:
  struct Entry {
    uint32_t offset;
    std::string_view name;
    size_t line;  // where it was written, which decides between names at one address
  };
  std::vector<Entry> entries_;
};

}  // namespace platform
