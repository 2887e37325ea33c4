// The file-name pattern expander on arbitrary pattern text, under POSIX and under
// Windows rules, against a small install tree held in memory (the fuzzer's patterns
// never reach the real file system), and the matcher on its own: the input up to its
// first NUL is the pattern, the rest a name to match.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/pattern.h"

namespace pattern = platform::pattern;
using platform::path::Style;

namespace {

// Folders by path, each with its names; a name that is no key itself is a file.
class Tree final : public pattern::Folders {
 public:
  explicit Tree(std::map<std::string, std::vector<std::string>> folders) : folders_(std::move(folders)) {
    for (auto& [folder, names] : folders_) std::sort(names.begin(), names.end());
  }
  bool Exists(std::string_view path) const override {
    if (IsFolder(path)) return true;
    return std::any_of(folders_.begin(), folders_.end(), [&](const auto& entry) {
      const auto& [folder, names] = entry;
      return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return path.size() == folder.size() + 1 + name.size() && path.starts_with(folder) && path.ends_with(name);
      });
    });
  }
  bool IsFolder(std::string_view path) const override { return folders_.contains(std::string(path)); }
  std::vector<std::string> List(std::string_view folder) const override {
    const auto found = folders_.find(std::string(folder));
    return found == folders_.end() ? std::vector<std::string>{} : found->second;
  }
  // No links in this tree: everything lies where its path says.
  std::optional<platform::Location> Locate(std::string_view path) const override {
    if (!Exists(path)) return std::nullopt;
    return platform::Location{std::string(path),
                              IsFolder(path) ? platform::FileKind::kFolder : platform::FileKind::kRegular};
  }

 private:
  std::map<std::string, std::vector<std::string>> folders_;
};

const Tree& PosixTree() {
  static const Tree tree({
      {"/", {"opt"}},
      {"/opt", {"Orvandelium", "SetupLogs"}},
      {"/opt/SetupLogs", {"setup.log", "noext"}},
      {"/opt/Orvandelium", {"logs", "a[1].txt", ".hidden"}},
      {"/opt/Orvandelium/logs", {"agent.log", "agent.LOG", "sub", "x?y.log"}},
      {"/opt/Orvandelium/logs/sub", {"deep.log"}},
  });
  return tree;
}

const Tree& WindowsTree() {
  static const Tree tree({
      {"C:\\", {"Program Files (x86)"}},
      {"C:\\Program Files (x86)", {"Orvandelium", "SetupLogs"}},
      {"C:\\Program Files (x86)\\SetupLogs", {"setup.log"}},
      {"C:\\Program Files (x86)\\Orvandelium", {"logs", "a[1].txt"}},
      {"C:\\Program Files (x86)\\Orvandelium\\logs", {"agent.log", "agent.LOG", "sub"}},
      {"C:\\Program Files (x86)\\Orvandelium\\logs\\sub", {"deep.log"}},
  });
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? "agent.log" : input.substr(nul + 1);

  for (const Style style : {Style::kPosix, Style::kWindows}) {
    const Tree& tree = style == Style::kPosix ? PosixTree() : WindowsTree();
    const auto matches = pattern::Expand(text, style, tree);
    const auto matched = pattern::Match(text, name, style);
    // A pattern malformed for the matcher is malformed for the expander too.
    fuzz::Require(matched.has_value() || !matches.has_value());
    (void)pattern::HasMeta(text, style);
  }
  return 0;
}
