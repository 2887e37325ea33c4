// File-name patterns: "*" any run of characters within one path element, "?" one
// character, "[...]" a class of characters ("^" right after "[" negates it, "a-z" is a
// range). Under POSIX rules a backslash escapes the next character; under Windows rules
// it is a separator and never an escape.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/path_rules.h"
#include "platform/real_path.h"

namespace platform::pattern {

// The error for a malformed pattern, such as an unclosed "[".
inline constexpr std::string_view kBadPattern = "syntax error in pattern";

// Whether the text holds a character that makes it a pattern.
bool HasMeta(std::string_view path, path::Style style = path::kHostStyle);

// Whether the name matches the whole pattern; "*" and "?" never match a separator.
// Fails only for a malformed pattern, whatever the name.
common::Result<bool> Match(std::string_view pattern, std::string_view name, path::Style style = path::kHostStyle);

// What the expander reads of a file system: the host's, or in tests an in-memory tree,
// so that one system's rules can be run on another.
class Folders {
 public:
  virtual ~Folders() = default;
  // Whether anything, a dangling link included, exists at the path.
  virtual bool Exists(std::string_view path) const = 0;
  virtual bool IsFolder(std::string_view path) const = 0;
  // The names in the folder in ascending byte order; what could be read before an error.
  virtual std::vector<std::string> List(std::string_view folder) const = 0;
  // Where the path really lies and what it is (platform::Locate on the host), for the
  // callers that keep the matches inside a folder; empty when that cannot be told.
  virtual std::optional<Location> Locate(std::string_view path) const = 0;
  // What is at the path itself when that is neither a link nor (on Windows) another
  // reparse point, so that a plain file's real location is its folder's real location
  // and its name; empty otherwise, or where the reader cannot tell (then Locate tells).
  virtual std::optional<FileKind> PlainKind(std::string_view) const { return std::nullopt; }
};

// The host's file system.
const Folders& HostFolders();

// The host's file system for one task's resolution: a name that one of its listings
// showed to be a regular file (FolderEntry::plainFile: on POSIX the listing's own file
// type, on Windows its attributes) is taken as such without another look; everything
// else is asked of HostFolders(). Live only as long as the resolution: what a listing
// showed goes stale. The archive step checks every source again on the handle it reads
// it through, and that check is the last word (under wine a host link to a file looks
// plain in a listing).
class HostListing : public Folders {
 public:
  bool Exists(std::string_view path) const override;
  bool IsFolder(std::string_view path) const override;
  std::vector<std::string> List(std::string_view folder) const override;
  std::optional<Location> Locate(std::string_view path) const override;
  std::optional<FileKind> PlainKind(std::string_view path) const override;

  // Per listed folder, by the text its paths start with (path::NamePrefix), the names
  // its listing showed to be regular files, in ascending byte order.
  using PlainFiles = std::map<std::string, std::vector<std::string>, std::less<>>;

 private:
  mutable PlainFiles plainFiles_;
};

// Every existing path the pattern names, folders included, element by element against
// folder listings in ascending byte order; a path without pattern characters yields
// itself when something exists there. Unreadable or missing folders yield nothing.
// Fails only for a malformed pattern, or for one whose element, cut at a separator,
// is malformed on its own (POSIX "a\\/*": the escape loses what it escaped) once a
// folder holds a name to try it on.
common::Result<std::vector<std::string>> Expand(std::string_view pattern, path::Style style = path::kHostStyle,
                                                const Folders& folders = HostFolders());

}  // namespace platform::pattern
