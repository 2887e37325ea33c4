#include "platform/wide.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/test_support/test_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// "設定" (settings) and "Müller.log": outside every single-byte code page at once.
const std::string kFolder = "\xE8\xA8\xAD\xE5\xAE\x9A";
const std::string kFile = "M\xC3\xBCller.log";

TEST(Wide, Utf8TextsSurviveTheRoundTrip) {
  const std::string texts[] = {"", "plain.txt", kFolder + "/" + kFile, "\xF0\x9F\x93\x81 emoji beyond 16 bits"};
  for (const std::string& text : texts) EXPECT_EQ(Utf8(FsPath(text)), text) << text;
}

TEST(Wide, PathElementsKeepTheirCharacters) {
  const fs::path p = FsPath(kFolder + "/" + kFile);
  EXPECT_EQ(Utf8(p.filename()), kFile);
  EXPECT_EQ(Utf8(p.parent_path()), kFolder);
  EXPECT_EQ(Utf8(p.stem()), "M\xC3\xBCller");
}

TEST(Wide, WindowsConversions) {
#ifdef _WIN32
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {kFile, L"M\u00FCller.log"},
      {kFolder, L"\u8A2D\u5B9A"},
      {"\xF0\x9F\x93\x81", L"\U0001F4C1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widen(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(Narrow(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(FsPath(c.utf8).native(), c.wide) << c.utf8;
  }
  // Neither direction throws or stops at a bad unit: it stands as U+FFFD.
  EXPECT_EQ(Widen("a\xFF"
                  "b"),
            L"a\uFFFDb");
  EXPECT_EQ(Narrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8(fs::path(std::wstring(1, wchar_t(0xDC00)))), "\xEF\xBF\xBD");
#else
  GTEST_SKIP() << "UTF-16 conversions exist on Windows only";
#endif
}

// A name outside the ANSI code page is created, listed and read back under its own
// characters, not under a code page's stand-ins.
TEST(Wide, NonAsciiNamesReachTheFileSystem) {
  const fs::path dir = common::test_support::TestDir("wide");
  const std::string folder = Utf8(dir) + "/" + kFolder;
  fs::create_directories(FsPath(folder));
  std::ofstream(FsPath(folder + "/" + kFile), std::ios::binary) << "entry";

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(folder))) names.insert(Utf8(entry.path().filename()));
  EXPECT_EQ(names, std::set<std::string>{kFile});
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(dir)) folders.insert(Utf8(entry.path().filename()));
  EXPECT_EQ(folders, std::set<std::string>{kFolder});

  std::ifstream in(FsPath(folder + "/" + kFile), std::ios::binary);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "entry");
  in.close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
