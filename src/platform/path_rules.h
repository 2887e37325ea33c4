// Path rules of Windows and POSIX as pure text functions. Both rule sets build and are
// tested on every host; the program passes kHostStyle.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::path {

// Which system's rules apply: Windows takes "\" and "/" as separators, knows drive
// letters and UNC shares, and writes "\"; POSIX knows only "/".
enum class Style { kWindows, kPosix };

#ifdef _WIN32
inline constexpr Style kHostStyle = Style::kWindows;
#else
inline constexpr Style kHostStyle = Style::kPosix;
#endif

// The separator the rules write.
char Separator(Style style);
bool IsSeparator(char c, Style style);

// Length of the leading volume: "C:" or "\\host\share" on Windows, always 0 on POSIX.
size_t VolumeLength(std::string_view path, Style style);

// Whether the path is absolute ("C:\x", "\\host\share\x"; "/x" on POSIX). A Windows path
// rooted without a drive ("\x") or with a drive but no root ("C:x") is not.
bool IsAbs(std::string_view path, Style style);

// The shortest equivalent path by lexical rules: separators written as Separator(),
// repeated ones collapsed, "." removed, ".." removed with the element before it, ".."
// at the root dropped; an empty result is ".".
std::string Clean(std::string_view path, Style style);

// The non-empty elements joined with Separator() and cleaned; "" when all are empty.
std::string Join(const std::vector<std::string_view>& elements, Style style);

// What Join({folder, name}, style) puts before a one-element name (no separator, not
// "." or "..") when folder is absolute and already cleaned: the folder and a separator,
// none after a root. Empty for any other folder. For the callers that join many names
// to one folder without cleaning the whole again each time.
std::string NamePrefix(std::string_view cleanFolder, Style style);

// Join({folder, name}, style) for a folder cleaned already: NamePrefix and the name when
// both allow it, else Join itself.
std::string JoinName(std::string_view cleanFolder, std::string_view name, Style style);

// The absolute, cleaned form of the path, a relative one taken against the working
// directory (which must be absolute). Empty when no absolute form exists (a NUL byte in
// the path, or a relative path and a relative working directory).
std::optional<std::string> Abs(std::string_view path, std::string_view workingDir, Style style);

// The last element, trailing separators and any volume removed: "." for an empty path,
// a single separator for a path of separators only.
std::string Base(std::string_view path, Style style);

// Everything but the last element, cleaned.
std::string Dir(std::string_view path, Style style);

// The path split after its last separator: {"a\b\", "c"} for "a\b\c".
std::pair<std::string_view, std::string_view> Split(std::string_view path, Style style);

// The folder part of a path as written (not cleaned), without the separators that end
// it; a root ("/", "C:\", "\\host\share\") stays whole, and a bare name gives "".
std::string_view FolderOf(std::string_view path, Style style);

// Whether path is folder itself or lies below it, comparing whole elements of the two
// cleaned texts with letter case counting: "/a/bc" is not inside "/a/b".
bool IsWithin(std::string_view path, std::string_view folder, Style style);

// A Windows path without the "\\?\" that tells the system to take it as written, as
// the system writes final paths: "\\?\C:\x" gives "C:\x", "\\?\UNC\host\share\x" gives
// "\\host\share\x". Any other text, a volume named by its GUID included, comes back
// unchanged.
std::string WithoutVerbatimPrefix(std::string_view path);

// The extended-length form of an absolute Windows path, which the system takes as
// written and without the 260-character limit: "C:\x" gives "\\?\C:\x", "\\host\share\x"
// gives "\\?\UNC\host\share\x". The system does not clean such a path, so it is cleaned
// first (separators written "\", "." and ".." resolved). A path already in a "\\?\" or
// "\\.\" form, and a path that is not absolute, come back unchanged.
std::string WithVerbatimPrefix(std::string_view path);

// Windows paths of this many bytes of UTF-8 or more go to the system in the
// extended-length form. The plain form allows 259 characters for a file but 247 for a
// folder that is to be made (room for an 8.3 name); UTF-8 never counts fewer bytes than
// UTF-16 counts units, so a shorter text is short enough either way.
inline constexpr size_t kPlainPathLimit = 248;

// The form in which a UTF-8 path goes to the Windows file calls: as written while its
// absolute form is shorter than kPlainPathLimit, else that absolute form (a relative
// path taken against workingDir) with the verbatim prefix. A path the system already
// takes as written ("\\?\", "\\.\") and one with no absolute form stay as written.
std::string SystemForm(std::string_view path, std::string_view workingDir);

// Forward-slash rules, the same on every system: a backslash is an ordinary character.
std::string SlashClean(std::string_view path);
// The non-empty elements joined with "/" and cleaned; "" when all are empty.
std::string SlashJoin(const std::vector<std::string_view>& elements);

}  // namespace platform::path
