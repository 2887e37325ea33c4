/*
 * Works on paths purely as text, by Windows or POSIX rules as the style asks, without touching the
 * file system. VolumeLength first sets a drive or share apart, and the rest is handled as elements
 * between separators; CleanBody does this for both Clean and SlashClean. Join and Abs put together
 * a rough string and leave the tidying to Clean. The verbatim-prefix functions use Windows rules
 * throughout, and SystemForm adds the prefix only once a path reaches a length limit.
 */
#include "platform/path_rules.h"

#include <algorithm>
#include <cctype>

namespace platform::path {

namespace {

// The cast matters: isalpha is undefined for the negative values a plain char can hold.
bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// A drive is exactly two characters long, so a longer volume must be a host and share.
bool IsUnc(std::string_view path, Style style) { return style == Style::kWindows && VolumeLength(path, style) > 2; }

// Cleans the part after the volume; `sep` decides which bytes separate elements.
template <typename IsSep>
std::string CleanBody(std::string_view body, IsSep isSep, char out) {
  const bool rooted = !body.empty() && isSep(body[0]);
  std::vector<std::string_view> kept;
  size_t i = 0;
  while (i < body.size()) {
    if (isSep(body[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < body.size() && !isSep(body[end])) ++end;
    const std::string_view element = body.substr(i, end - i);
    i = end;
    if (element == ".") continue;
    if (element == "..") {
      // A name is cancelled by the ".." after it, but an earlier ".." is not, so "a/../../b"
      // becomes "../b". In a rooted body there is nothing above the top and the ".." is dropped:
      // "/../a" becomes "/a".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string result;
  if (rooted) result += out;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) result += out;
    result += kept[k];
  }
  // Only an unrooted body can come out empty, as "a/.." or "" does.
  if (result.empty()) result.push_back('.');
  return result;
}

std::string ToSeparators(std::string_view text, Style style) {
  std::string out(text);
  if (style == Style::kWindows) {
    for (char& c : out) {
      if (c == '/') c = '\\';
    }
  }
  return out;
}

}  // namespace

char Separator(Style style) { return style == Style::kWindows ? '\\' : '/'; }

bool IsSeparator(char c, Style style) { return c == '/' || (style == Style::kWindows && c == '\\'); }

// Returns 2 for "C:\x", 12 for "\\host\share\x" and 0 when there is no volume. The separator after
// the volume is not counted, so the remainder of a rooted path starts with one.
size_t VolumeLength(std::string_view path, Style style) {
  if (style != Style::kWindows) return 0;
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) return 2;
  const auto sep = [](char c) { return c == '\\' || c == '/'; };
  // "\\host\share": a host that does not start with a dot, then a share.
  if (path.size() >= 5 && sep(path[0]) && sep(path[1]) && !sep(path[2]) && path[2] != '.') {
    // The bound leaves at least one character after the separator, so path[n] is still valid after
    // the increment, and "\\host\" without a share has no volume.
    for (size_t n = 3; n + 1 < path.size(); ++n) {
      if (!sep(path[n])) continue;
      ++n;
      if (sep(path[n]) || path[n] == '.') return 0;
      while (n < path.size() && !sep(path[n])) ++n;
      return n;
    }
  }
  return 0;
}

// Under Windows rules neither "C:x" nor "\x" is absolute: the first lacks a root, the second a
// volume. Abs completes both from the working directory.
bool IsAbs(std::string_view path, Style style) {
  if (style == Style::kPosix) return !path.empty() && path[0] == '/';
  const size_t vol = VolumeLength(path, style);
  if (vol == 0) return false;
  if (IsUnc(path, style)) return true;
  return path.size() > vol && IsSeparator(path[vol], style);
}

std::string Clean(std::string_view path, Style style) {
  const size_t vol = VolumeLength(path, style);
  const std::string volume = ToSeparators(path.substr(0, vol), style);
  const std::string_view body = path.substr(vol);
  // A bare share already names a folder, but a bare drive means that drive's current folder, so
  // "C:" becomes "C:.".
  if (body.empty()) {
    if (IsUnc(path, style)) return volume;
    return volume + ".";
  }
  const auto isSep = [style](char c) { return IsSeparator(c, style); };
  return volume + CleanBody(body, isSep, Separator(style));
}

std::string Join(const std::vector<std::string_view>& elements, Style style) {
  std::string joined;
  bool any = false;
  for (const std::string_view e : elements) {
    if (e.empty()) continue;
    // A bare drive ("C:") keeps the next element relative to that drive's folder.
    const bool bareDrive =
        style == Style::kWindows && joined.size() == 2 && joined[1] == ':' && VolumeLength(joined, style) == 2;
    if (any && !bareDrive) joined += Separator(style);
    joined += e;
    any = true;
  }
  if (!any) return "";
  return Clean(joined, style);
}

std::optional<std::string> Abs(std::string_view path, std::string_view workingDir, Style style) {
  // The system's calls end a path at a NUL, so text after one would be silently lost.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (IsAbs(path, style)) return Clean(path, style);
  if (!IsAbs(workingDir, style)) return std::nullopt;
  const char sep = Separator(style);
  if (style == Style::kWindows) {
    const size_t vol = VolumeLength(path, style);
    const size_t wdVol = VolumeLength(workingDir, style);
    if (vol == 2) {
      // "C:x": relative to the working directory when it is on that drive.
      const bool sameDrive = wdVol == 2 && std::toupper(static_cast<unsigned char>(path[0])) ==
                                               std::toupper(static_cast<unsigned char>(workingDir[0]));
      if (sameDrive) return Clean(std::string(workingDir) + sep + std::string(path.substr(2)), style);
      // The working directory says nothing about another drive, so the path is taken from that
      // drive's root: "D:x" with "C:\w" gives "D:\x".
      return Clean(std::string(path.substr(0, 2)) + sep + std::string(path.substr(2)), style);
    }
    if (!path.empty() && IsSeparator(path[0], style)) {
      // "\x": rooted on the working directory's volume.
      return Clean(std::string(workingDir.substr(0, wdVol)) + std::string(path), style);
    }
  }
  return Clean(std::string(workingDir) + sep + std::string(path), style);
}

std::string Base(std::string_view path, Style style) {
  // Must come before the trimming below, which also empties "/"; that case returns the separator
  // instead.
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(VolumeLength(path, style));
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1], style)) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, Separator(style));
  return std::string(path);
}

// The first part keeps its final separator, so the two parts joined give back the path. Both are
// views into the caller's text and last no longer than it does.
std::pair<std::string_view, std::string_view> Split(std::string_view path, Style style) {
  const size_t vol = VolumeLength(path, style);
  size_t i = path.size();
  while (i > vol && !IsSeparator(path[i - 1], style)) --i;
  return {path.substr(0, i), path.substr(i)};
}

std::string Dir(std::string_view path, Style style) {
  const size_t vol = VolumeLength(path, style);
  const std::string_view dir = Split(path, style).first;
  const std::string cleaned = Clean(dir.substr(vol), style);
  const std::string volume = ToSeparators(path.substr(0, vol), style);
  // For a share with nothing below it the "." is left off, as Clean does.
  if (cleaned == "." && vol > 2) return volume;
  return volume + cleaned;
}

std::string NamePrefix(std::string_view cleanFolder, Style style) {
  if (!IsAbs(cleanFolder, style)) return "";
  std::string prefix(cleanFolder);
  if (!IsSeparator(prefix.back(), style)) prefix += Separator(style);
  return prefix;
}

std::string JoinName(std::string_view cleanFolder, std::string_view name, Style style) {
  // One plain name added to a clean absolute folder is already clean, so the cost of Join is
  // spared. Empty names, dots and names with separators still go through it.
  const bool oneElement = !name.empty() && name != "." && name != ".." &&
                          std::none_of(name.begin(), name.end(), [style](char c) { return IsSeparator(c, style); });
  if (oneElement && IsAbs(cleanFolder, style)) return NamePrefix(cleanFolder, style) + std::string(name);
  return Join({cleanFolder, name}, style);
}

std::string_view FolderOf(std::string_view path, Style style) {
  std::string_view folder = Split(path, style).first;
  // The extra one protects the root's own separator: "/x" gives "/" and "C:\x" gives "C:\", while
  // "/a//b" gives "/a".
  const size_t keep = VolumeLength(folder, style) + 1;
  while (folder.size() > keep && IsSeparator(folder.back(), style)) folder.remove_suffix(1);
  return folder;
}

bool IsWithin(std::string_view path, std::string_view folder, Style style) {
  const std::string inner = Clean(path, style);
  const std::string outer = Clean(folder, style);
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  if (inner.size() == outer.size()) return true;
  // A root ("/", "C:\") already ends with its separator.
  return IsSeparator(outer.back(), style) || IsSeparator(inner[outer.size()], style);
}

namespace {

constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::string_view kDevice = "\\\\.\\";

}  // namespace

std::string WithoutVerbatimPrefix(std::string_view path) {
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  if (path.starts_with(kUnc)) return "\\\\" + std::string(path.substr(kUnc.size()));
  // The min keeps substr from throwing when the path is shorter than the prefix.
  const std::string_view rest = path.substr(std::min(path.size(), kVerbatim.size()));
  const bool drive = rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':';
  if (path.starts_with(kVerbatim) && drive) return std::string(rest);
  return std::string(path);
}

namespace {

// "\\?\" and "\\.\" (with either slash, as the system reads them) and the native "\??\".
bool TakenAsWritten(std::string_view path) {
  const auto startsWith = [path](std::string_view head) {
    return path.size() >= head.size() && std::equal(head.begin(), head.end(), path.begin(),
                                                    [](char a, char b) { return a == b || (a == '\\' && b == '/'); });
  };
  return startsWith(kVerbatim) || startsWith(kDevice) || startsWith("\\??\\");
}

}  // namespace

std::string WithVerbatimPrefix(std::string_view path) {
  // Prefixed paths must leave here first: VolumeLength reads "\\?\C:" as a host and share, so they
  // would get a second prefix.
  if (TakenAsWritten(path) || !IsAbs(path, Style::kWindows)) return std::string(path);
  // Windows does not resolve "..", "." or forward slashes after this prefix, so that has to be
  // done beforehand.
  const std::string clean = Clean(path, Style::kWindows);
  // Dropping one of the two leading backslashes turns "\\host\share" into "\\?\UNC\host\share".
  if (IsUnc(clean, Style::kWindows)) return std::string(kVerbatim) + "UNC" + clean.substr(1);
  return std::string(kVerbatim) + clean;
}

std::string SystemForm(std::string_view path, std::string_view workingDir) {
  if (TakenAsWritten(path)) return std::string(path);
  const bool absolute = IsAbs(path, Style::kWindows);
  // The absolute form's length, counted before it is made: most paths are short.
  const size_t length = absolute ? path.size() : workingDir.size() + 1 + path.size();
  if (length < kPlainPathLimit) return std::string(path);
  const std::optional<std::string> abs = Abs(path, workingDir, Style::kWindows);
  // A path that cannot be made absolute goes back unchanged, leaving the system to judge it.
  if (!abs || !IsAbs(*abs, Style::kWindows)) return std::string(path);
  return WithVerbatimPrefix(*abs);
}

// Here a backslash is an ordinary character and no volume is recognised, whatever the platform.
std::string SlashClean(std::string_view path) {
  return CleanBody(
      path, [](char c) { return c == '/'; }, '/');
}

std::string SlashJoin(const std::vector<std::string_view>& elements) {
  std::string joined;
  for (const std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // Without this, SlashClean would turn a list of nothing but empty elements into ".".
  if (joined.empty()) return "";
  return SlashClean(joined);
}

}  // namespace platform::path
