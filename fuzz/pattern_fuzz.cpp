// The file-name pattern expander on arbitrary pattern text, under POSIX and under
// Windows rules, against a small install tree held in memory (the fuzzer's patterns
// never reach the real file system), and the matcher on its own: the input up to its
// first NUL is the pattern, the rest a name to match.
#include <string>

#include "common/test_support/memory_folders.h"
#include "fuzz/fuzz_support.h"
#include "platform/pattern.h"

namespace pattern = platform::pattern;
using common::test_support::MemoryFolders;
using platform::path::Style;

namespace {

const MemoryFolders& PosixTree() {
  static const MemoryFolders tree(Style::kPosix, {
                                                     "/opt/SetupLogs/setup.log",
                                                     "/opt/SetupLogs/noext",
                                                     "/opt/Orvandelium/a[1].txt",
                                                     "/opt/Orvandelium/.hidden",
                                                     "/opt/Orvandelium/logs/agent.log",
                                                     "/opt/Orvandelium/logs/agent.LOG",
                                                     "/opt/Orvandelium/logs/x?y.log",
                                                     "/opt/Orvandelium/logs/sub/deep.log",
                                                 });
  return tree;
}

const MemoryFolders& WindowsTree() {
  static const MemoryFolders tree(Style::kWindows, {
                                                       "C:\\Program Files (x86)\\SetupLogs\\setup.log",
                                                       "C:\\Program Files (x86)\\Orvandelium\\a[1].txt",
                                                       "C:\\Program Files (x86)\\Orvandelium\\logs\\agent.log",
                                                       "C:\\Program Files (x86)\\Orvandelium\\logs\\agent.LOG",
                                                       "C:\\Program Files (x86)\\Orvandelium\\logs\\sub\\deep.log",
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
    const MemoryFolders& tree = style == Style::kPosix ? PosixTree() : WindowsTree();
    const auto matches = pattern::Expand(text, style, tree);
    const auto matched = pattern::Match(text, name, style);
    // A pattern malformed for the matcher is malformed for the expander too.
    fuzz::Require(matched.ok() || !matches.ok());
    (void)pattern::HasMeta(text, style);
  }
  return 0;
}
