#include "platform/pattern.h"

#include <algorithm>

#include "base/text/text.h"
#include "platform/files.h"

namespace platform::pattern {

namespace {

using path::Style;

constexpr char32_t kInvalidRune = 0xFFFD;

struct Rune {
  char32_t value;
  size_t length;
};

// Decodes one UTF-8 character; a malformed byte decodes as kInvalidRune of length 1.
Rune DecodeRune(std::string_view s) {
  const size_t n = common::text::Utf8SequenceLength(s, 0);
  if (n == 0) return {kInvalidRune, 1};
  const auto lead = static_cast<unsigned char>(s[0]);
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = lead & kLeadBits[n];
  for (size_t i = 1; i < n; ++i) value = (value << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {value, n};
}

bool Escapes(Style style) { return style == Style::kPosix; }

struct Chunk {
  bool star = false;
  std::string_view text;
};

// Splits off the leading stars and the text up to the next star outside a class.
Chunk ScanChunk(std::string_view& pattern, Style style) {
  Chunk chunk;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    chunk.star = true;
  }
  bool inClass = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && Escapes(style)) {
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '*' && !inClass) {
      break;
    }
  }
  chunk.text = pattern.substr(0, i);
  pattern.remove_prefix(i);
  return chunk;
}

// Reads one character of a class, unescaping it under POSIX rules.
common::Result<char32_t> ClassChar(std::string_view& chunk, Style style) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return common::Fail(std::string(kBadPattern));
  if (chunk[0] == '\\' && Escapes(style)) {
    chunk.remove_prefix(1);
    if (chunk.empty()) return common::Fail(std::string(kBadPattern));
  }
  const Rune r = DecodeRune(chunk);
  if (r.value == kInvalidRune && r.length == 1) return common::Fail(std::string(kBadPattern));
  chunk.remove_prefix(r.length);
  if (chunk.empty()) return common::Fail(std::string(kBadPattern));
  return r.value;
}

// Matches one chunk at the start of s: the rest of s when it matches, nullopt when it
// does not. The whole chunk is read either way so that a malformed one always fails.
common::Result<std::optional<std::string_view>> MatchChunk(std::string_view chunk, std::string_view s, Style style) {
  bool failed = false;
  while (!chunk.empty()) {
    if (s.empty()) failed = true;
    const char c = chunk[0];
    if (c == '[') {
      char32_t r = 0;
      if (!failed) {
        const Rune rune = DecodeRune(s);
        r = rune.value;
        s.remove_prefix(rune.length);
      }
      chunk.remove_prefix(1);
      bool negated = false;
      if (!chunk.empty() && chunk[0] == '^') {
        negated = true;
        chunk.remove_prefix(1);
      }
      bool match = false;
      for (int ranges = 0;; ++ranges) {
        if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
          chunk.remove_prefix(1);
          break;
        }
        const auto lo = ClassChar(chunk, style);
        if (!lo) return common::Fail(lo.error());
        char32_t hi = *lo;
        if (chunk[0] == '-') {
          chunk.remove_prefix(1);
          const auto h = ClassChar(chunk, style);
          if (!h) return common::Fail(h.error());
          hi = *h;
        }
        if (*lo <= r && r <= hi) match = true;
      }
      if (match == negated) failed = true;
      continue;
    }
    if (c == '?') {
      if (!failed) {
        if (path::IsSeparator(s[0], style)) failed = true;
        s.remove_prefix(DecodeRune(s).length);
      }
      chunk.remove_prefix(1);
      continue;
    }
    if (c == '\\' && Escapes(style)) {
      chunk.remove_prefix(1);
      if (chunk.empty()) return common::Fail(std::string(kBadPattern));
    }
    if (!failed) {
      if (chunk[0] != s[0]) failed = true;
      s.remove_prefix(1);
    }
    chunk.remove_prefix(1);
  }
  if (failed) return std::optional<std::string_view>();
  return std::optional<std::string_view>(s);
}

common::Status Validate(std::string_view pattern, Style style) {
  while (!pattern.empty()) {
    const Chunk chunk = ScanChunk(pattern, style);
    const auto r = MatchChunk(chunk.text, "", style);
    if (!r) return r.error();
  }
  return common::Ok();
}

bool HasSeparator(std::string_view s, Style style) {
  return std::any_of(s.begin(), s.end(), [style](char c) { return path::IsSeparator(c, style); });
}

// Matches the whole name. A pattern that Validate accepted reads the same here; an
// element cut from such a pattern may still end in a lone escape (POSIX "a\\/b" split
// at its separator leaves "a\\"), which fails as a malformed pattern.
common::Result<bool> MatchWhole(std::string_view pattern, std::string_view name, Style style) {
  while (!pattern.empty()) {
    const Chunk chunk = ScanChunk(pattern, style);
    if (chunk.star && chunk.text.empty()) return !HasSeparator(name, style);
    const auto here = MatchChunk(chunk.text, name, style);
    if (!here) return common::Fail(here.error());
    if (*here && ((*here)->empty() || !pattern.empty())) {
      name = **here;
      continue;
    }
    if (!chunk.star) return false;
    bool advanced = false;
    for (size_t i = 0; i < name.size() && !path::IsSeparator(name[i], style); ++i) {
      const auto later = MatchChunk(chunk.text, name.substr(i + 1), style);
      if (!later) return common::Fail(later.error());
      if (!*later) continue;
      if (pattern.empty() && !(*later)->empty()) continue;
      name = **later;
      advanced = true;
      break;
    }
    if (!advanced) return false;
  }
  return name.empty();
}

// The names in the folder in ascending byte order; none when it cannot be listed. With
// plainFiles, the names that the listing shows to be regular files are kept there too,
// in the same order, under the text that paths joined to this folder start with.
std::vector<std::string> ListNames(std::string_view folder, HostListing::PlainFiles* plainFiles = nullptr) {
  std::vector<std::string> names;
  auto entries = ListFolder(std::string(folder));
  if (!entries) return names;
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  std::vector<std::string> plain;
  names.reserve(entries->size());
  for (FolderEntry& entry : *entries) {
    if (plainFiles && entry.plainFile) plain.push_back(entry.name);
    names.push_back(std::move(entry.name));
  }
  if (plainFiles) {
    std::string prefix = path::NamePrefix(path::Clean(folder, path::kHostStyle), path::kHostStyle);
    if (!prefix.empty()) (*plainFiles)[std::move(prefix)] = std::move(plain);
  }
  return names;
}

// The folder path as the expander lists it: its trailing separator dropped, except
// after a bare root or volume root.
std::pair<size_t, std::string> CleanGlobDir(std::string_view dir, Style style) {
  if (dir.empty()) return {0, "."};
  size_t vol = path::VolumeLength(dir, style);
  if (vol + 1 == dir.size() && path::IsSeparator(dir.back(), style)) return {vol + 1, std::string(dir)};
  if (vol == dir.size() && dir.size() == 2) return {vol, std::string(dir) + "."};
  if (vol >= dir.size()) vol = dir.size() - 1;
  return {vol, std::string(dir.substr(0, dir.size() - 1))};
}

class HostFileSystem : public Folders {
 public:
  bool Exists(std::string_view p) const override { return PathExists(std::string(p)); }
  bool IsFolder(std::string_view p) const override { return platform::IsFolder(std::string(p)); }
  std::vector<std::string> List(std::string_view folder) const override { return ListNames(folder); }
  std::optional<FileKind> PlainKind(std::string_view p) const override { return platform::PlainKind(std::string(p)); }
  std::optional<Location> Locate(std::string_view p) const override {
    auto where = platform::Locate(std::string(p));
    if (!where) return std::nullopt;
    return std::move(*where);
  }
};

// Fails only for a malformed element, and only once the folder holds a name to try.
common::Status MatchInFolder(const std::string& folder, std::string_view element, Style style, const Folders& view,
                             std::vector<std::string>& out) {
  if (!view.IsFolder(folder)) return common::Ok();
  const std::string clean = path::Clean(folder, style);
  for (const std::string& name : view.List(folder)) {
    const auto matched = MatchWhole(element, name, style);
    if (!matched) return matched.error();
    if (*matched) out.push_back(path::JoinName(clean, name, style));
  }
  return common::Ok();
}

common::Status ExpandValid(std::string_view pattern, Style style, const Folders& view, std::vector<std::string>& out) {
  if (!HasMeta(pattern, style)) {
    if (view.Exists(pattern)) out.emplace_back(pattern);
    return common::Ok();
  }
  const auto [dirPart, element] = path::Split(pattern, style);
  const auto [vol, dir] = CleanGlobDir(dirPart, style);
  if (!HasMeta(std::string_view(dir).substr(vol), style)) return MatchInFolder(dir, element, style, view, out);
  // A pattern with meta characters in its folder part always loses its last element
  // here, so the recursion ends.
  std::vector<std::string> folders;
  if (auto err = ExpandValid(dir, style, view, folders); !err.ok()) return err;
  for (const std::string& folder : folders) {
    if (auto err = MatchInFolder(folder, element, style, view, out); !err.ok()) return err;
  }
  return common::Ok();
}

}  // namespace

bool HasMeta(std::string_view path, Style style) {
  const std::string_view meta = Escapes(style) ? std::string_view("*?[\\") : std::string_view("*?[");
  return path.find_first_of(meta) != std::string_view::npos;
}

common::Result<bool> Match(std::string_view pattern, std::string_view name, Style style) {
  if (const auto bad = Validate(pattern, style); !bad.ok()) return common::Fail(bad.error());
  return MatchWhole(pattern, name, style);
}

bool HostListing::Exists(std::string_view p) const { return HostFolders().Exists(p); }
bool HostListing::IsFolder(std::string_view p) const { return HostFolders().IsFolder(p); }
std::vector<std::string> HostListing::List(std::string_view folder) const { return ListNames(folder, &plainFiles_); }
std::optional<Location> HostListing::Locate(std::string_view p) const { return HostFolders().Locate(p); }
std::optional<FileKind> HostListing::PlainKind(std::string_view p) const {
  const auto [folder, name] = path::Split(p, path::kHostStyle);
  if (const auto listed = plainFiles_.find(folder); listed != plainFiles_.end()) {
    if (std::binary_search(listed->second.begin(), listed->second.end(), name)) return FileKind::kRegular;
  }
  return HostFolders().PlainKind(p);
}

const Folders& HostFolders() {
  static const HostFileSystem host;
  return host;
}

common::Result<std::vector<std::string>> Expand(std::string_view pattern, Style style, const Folders& folders) {
  if (const auto bad = Validate(pattern, style); !bad.ok()) return common::Fail(bad.error());
  std::vector<std::string> out;
  if (auto err = ExpandValid(pattern, style, folders, out); !err.ok()) return common::Fail(err.error());
  return out;
}

}  // namespace platform::pattern
