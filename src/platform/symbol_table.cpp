#include "platform/symbol_table.h"

#include <algorithm>
#include <charconv>

namespace platform {

SymbolTable::SymbolTable(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == line.size()) continue;
    uint32_t offset = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + space, offset, 16);
    if (ec != std::errc() || ptr != line.data() + space) continue;
    entries_.push_back({offset, line.substr(space + 1), entries_.size()});
  }
  // Of several names at one address, the one written last is found. (Not stable_sort:
  // libstdc++ 12 builds it on a helper that clang warns about as deprecated.)
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.line < b.line;
  });
}

std::string_view SymbolTable::Find(uint32_t offset) const {
  const auto after = std::upper_bound(entries_.begin(), entries_.end(), offset,
                                      [](uint32_t value, const Entry& e) { return value < e.offset; });
  if (after == entries_.begin()) return {};
  return std::prev(after)->name;
}

}  // namespace platform
