// Route templates matched against request paths.
//
// A template is literal text with named segments: "{name}" matches one or more
// characters other than "/", "{name:pattern}" matches the regular expression
// (ECMAScript syntax). The whole decoded path must match, letter case counts, a
// trailing slash is not ignored. A template that is not empty and does not begin with
// "/", has unbalanced braces, an empty or repeated name, an empty pattern, or a
// pattern that is not a valid expression or holds a capturing group never matches,
// nor does one with a repetition count or escape of more than six digits.
#pragma once

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace common::plugin::protocol::http {

// Longest path piece a pattern segment is tried on; longer pieces do not match, so a
// hostile path cannot drive the expression engine into deep recursion.
inline constexpr size_t kMaxPatternPiece = 4096;

class PathTemplate {
 public:
  explicit PathTemplate(std::string_view text);

  // False for a template that can never match.
  bool Valid() const { return valid_; }
  // The values of the named segments when the path matches; nullopt otherwise.
  std::optional<std::map<std::string, std::string>> Match(std::string_view path) const;

 private:
  struct Piece {
    bool variable = false;
    std::string text;                   // the literal text, or the segment's name
    std::optional<std::regex> pattern;  // absent for "{name}"
  };

  bool MatchFrom(size_t piece, std::string_view path, size_t pos, std::map<std::string, std::string>& values) const;

  std::vector<Piece> pieces_;
  bool valid_ = false;
};

// Templates in registration order; the first that matches wins.
class PathRouter {
 public:
  // Adds a template and returns its entry number (0 for the first).
  size_t Add(std::string_view text);
  struct Match {
    size_t entry;
    std::map<std::string, std::string> values;
  };
  std::optional<Match> Find(std::string_view path) const;

 private:
  std::vector<PathTemplate> templates_;
};

}  // namespace common::plugin::protocol::http
