#include "common/plugin/protocol/http/router.h"

#include <set>

namespace common::plugin::protocol::http {

namespace {

// Returns the offset of the brace closing the one at `open`, counting nested braces
// (a pattern may hold "{2,3}"); npos when it is not closed.
size_t ClosingBrace(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Whether a repetition count ("{m,n}") or an escape ("\\N") carries a number of more
// than six digits. The expression compiler of libstdc++ 12 reads such numbers into an
// int without a check, so a long one overflows before the compiler can refuse it; no
// path piece (at most kMaxPatternPiece bytes) needs a count that large.
bool HasHugeNumber(std::string_view pattern) {
  constexpr size_t kMaxDigits = 6;
  size_t run = 0;
  bool counting = false;
  for (const char c : pattern) {
    if (c >= '0' && c <= '9') {
      if (counting && ++run > kMaxDigits) return true;
      continue;
    }
    run = 0;
    counting = c == '{' || c == '\\' || (counting && c == ',');
  }
  return false;
}

}  // namespace

PathTemplate::PathTemplate(std::string_view text) {
  if (!text.empty() && text[0] != '/') return;
  std::set<std::string> names;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find_first_of("{}", pos);
    if (open == std::string_view::npos) {
      pieces_.push_back({false, std::string(text.substr(pos)), std::nullopt});
      break;
    }
    if (text[open] == '}') return;
    if (open > pos) pieces_.push_back({false, std::string(text.substr(pos, open - pos)), std::nullopt});
    const size_t close = ClosingBrace(text, open);
    if (close == std::string_view::npos) return;
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    const size_t colon = inner.find(':');
    Piece piece{true, std::string(inner.substr(0, colon)), std::nullopt};
    if (piece.text.empty() || !names.insert(piece.text).second) return;
    if (colon != std::string_view::npos) {
      const std::string pattern(inner.substr(colon + 1));
      if (pattern.empty() || HasHugeNumber(pattern)) return;
      try {
        piece.pattern.emplace(pattern, std::regex::ECMAScript);
      } catch (const std::regex_error&) {
        return;
      }
      if (piece.pattern->mark_count() > 0) return;
    }
    pieces_.push_back(std::move(piece));
    pos = close + 1;
  }
  valid_ = true;
}

std::optional<std::map<std::string, std::string>> PathTemplate::Match(std::string_view path) const {
  if (!valid_) return std::nullopt;
  std::map<std::string, std::string> values;
  if (!MatchFrom(0, path, 0, values)) return std::nullopt;
  return values;
}

bool PathTemplate::MatchFrom(size_t index, std::string_view path, size_t pos,
                             std::map<std::string, std::string>& values) const {
  if (index == pieces_.size()) return pos == path.size();
  const Piece& piece = pieces_[index];
  if (!piece.variable) {
    if (path.substr(pos, piece.text.size()) != piece.text) return false;
    return MatchFrom(index + 1, path, pos + piece.text.size(), values);
  }
  // Longest candidate first, as a greedy expression would take it.
  size_t longest = path.size();
  size_t shortest = pos;
  if (!piece.pattern) {
    longest = std::min(path.find('/', pos), path.size());
    shortest = pos + 1;
  }
  for (size_t end = longest; end >= shortest && end != static_cast<size_t>(-1); --end) {
    const std::string_view value = path.substr(pos, end - pos);
    if (piece.pattern) {
      if (value.size() > kMaxPatternPiece) continue;
      if (!std::regex_match(value.begin(), value.end(), *piece.pattern)) continue;
    }
    if (MatchFrom(index + 1, path, end, values)) {
      values[piece.text] = std::string(value);
      return true;
    }
    if (end == 0) break;
  }
  return false;
}

size_t PathRouter::Add(std::string_view text) {
  templates_.emplace_back(text);
  return templates_.size() - 1;
}

std::optional<PathRouter::Match> PathRouter::Find(std::string_view path) const {
  for (size_t i = 0; i < templates_.size(); ++i) {
    if (auto values = templates_[i].Match(path)) return Match{i, std::move(*values)};
  }
  return std::nullopt;
}

}  // namespace common::plugin::protocol::http
