#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/test_support/test_dir.h"
#include "platform/file_errors.h"
#include "platform/file.h"
#include "platform/path_rules.h"
#include "platform/real_path.h"
#include "platform/wide.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

// Scratch files below a folder named "設定" (settings), so every call here also shows
// that names outside the ANSI code page reach the file system.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(FsPath(dir_)); }

  std::string Write(const std::string& name, const std::string& content) {
    return common::test_support::ScratchDir::Write(dir_ + "/" + name, content);
  }
  static std::string Read(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk; Windows would otherwise translate line
    // ends.
    std::ifstream in(FsPath(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Declaration order matters: root_ refers into scratch_ and dir_ is built from root_, so both
  // must come after what they use.
  common::test_support::ScratchDir scratch_{"files"};
  const fs::path& root_ = scratch_.Root();
  std::string dir_ = Utf8(root_) + "/\xE8\xA8\xAD\xE5\xAE\x9A";
};

// A failure names its call and path and ends with the system's own text for its code.
void ExpectPathError(const common::Error& err, const std::string& op, const std::string& path) {
  // The expected text is rebuilt from the code inside the error, so the check holds in whatever
  // language the system words its messages. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  const std::optional<int> code = SystemCode(err);
  ASSERT_TRUE(code.has_value()) << err.Text();
  EXPECT_EQ(err.Text(), op + " " + path + ": " + SystemMessage(*code));
}

TEST_F(FilesTest, CallsOnMissingFilesFailAsNotExisting) {
  const std::string missing = dir_ + "/M\xC3\xBCller.log";
  const std::string noFolder = dir_ + "/none/M\xC3\xBCller.log";
  struct Case {
    std::string op;
    std::string path;
    common::Status err;
  };
  const Case cases[] = {
      {"open", missing, File::Open(missing, Access::kRead).error()},
      {"open", noFolder, File::Open(noFolder, Access::kRead).error()},
      {"stat", missing, FileSize(missing).error()},
      {"stat", missing, FileMode(missing).error()},
      {"remove", missing, RemoveFile(missing)},
      {"remove", noFolder, RemoveFile(noFolder)},
      {"rename", missing + " " + dir_ + "/b", RenameFile(missing, dir_ + "/b")},
      {"chmod", missing, SetFileMode(missing, 0644)},
      {"mkdir", noFolder, MakeFolder(noFolder, 0755)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.err.ok()) << c.op << " " << c.path;
    EXPECT_TRUE(IsNotExist(c.err.error())) << c.err.error().Text();
    ExpectPathError(c.err.error(), c.op, c.path);
  }
}

TEST_F(FilesTest, OpenedFileReadsRewindsAndKeepsItsSize) {
  const std::string path = Write("M\xC3\xBCller.log", "line one\nline two\n");
  const auto size = FileSize(path);
  ASSERT_TRUE(size.ok()) << size.error().Text();
  EXPECT_EQ(*size, 18u);
  auto file = File::Open(path, Access::kRead);
  ASSERT_TRUE(file.ok()) << file.error().Text();
  for (int pass = 0; pass < 2; ++pass) {
    std::string got;
    char buf[5];
    for (;;) {
      const auto n = file->Read(buf, sizeof buf);
      ASSERT_TRUE(n.ok()) << n.error().Text();
      if (*n == 0) break;
      got.append(buf, *n);
    }
    EXPECT_EQ(got, "line one\nline two\n") << pass;
    ASSERT_TRUE(file->Rewind().ok());
  }
}

// A reader never stands in the way of whoever renames or removes the file; what it
// opened stays readable.
TEST_F(FilesTest, OpenFileCanBeRenamedAndRemoved) {
  const std::string path = Write("a.log", "kept");
  auto file = File::Open(path, Access::kRead);
  ASSERT_TRUE(file.ok()) << file.error().Text();
  const std::string moved = dir_ + "/a-2019.log";
  ASSERT_TRUE(RenameFile(path, moved).ok());
  ASSERT_TRUE(RemoveFile(moved).ok());
  char buf[8];
  const auto n = file->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "kept");
}

TEST_F(FilesTest, RenameReplacesTheTarget) {
  const std::string from = Write("new.log", "new");
  const std::string to = Write("old.log", "old");
  ASSERT_TRUE(RenameFile(from, to).ok());
  EXPECT_EQ(Read(to), "new");
  EXPECT_FALSE(fs::exists(FsPath(from)));
}

TEST_F(FilesTest, FoldersAreMadeWithTheirParents) {
  const std::string nested = dir_ + "/a/b/c";
  ASSERT_TRUE(MakeFolders(nested, 0755).ok());
  EXPECT_TRUE(IsFolder(nested));
  EXPECT_TRUE(MakeFolders(nested, 0755).ok()) << "an existing folder is no failure";

  const common::Status again = MakeFolder(nested, 0755);
  ASSERT_FALSE(again.ok());
  EXPECT_FALSE(IsNotExist(again.error()));
  ExpectPathError(again.error(), "mkdir", nested);

  const std::string file = Write("plain", "x");
  EXPECT_FALSE(IsFolder(file));
  const common::Status below = MakeFolders(file + "/sub/deeper", 0755);
  ASSERT_FALSE(below.ok());
  EXPECT_TRUE(below.error().Text().starts_with("mkdir " + file)) << below.error().Text();
  EXPECT_FALSE(IsFolder(file + "/sub"));

  ASSERT_TRUE(RemoveFile(nested).ok()) << "an empty folder is removed as well";
  EXPECT_FALSE(IsFolder(nested));
}

// New folders, parents included, take the mode less the process's mask, or exactly the
// mode when asked to; Windows keeps no such bits for folders.
TEST_F(FilesTest, NewFoldersTakeTheModeTheRuleSays) {
#ifndef _WIN32
  struct MaskFor {
    mode_t before = ::umask(077);
    ~MaskFor() { ::umask(before); }
  } const mask;
  const struct {
    FolderMode rule;
    int want;
  } cases[] = {{FolderMode::kLessMask, 0700}, {FolderMode::kExact, 0750}};
  for (const auto& c : cases) {
    const std::string top = dir_ + "/rule" + std::to_string(static_cast<int>(c.rule));
    ASSERT_TRUE(MakeFolders(top + "/inner", 0750, c.rule).ok());
    for (const std::string& folder : {top, top + "/inner"}) {
      const auto mode = FileMode(folder);
      ASSERT_TRUE(mode.ok()) << mode.error().Text();
      EXPECT_EQ(*mode, c.want) << folder;
    }
  }
#endif
}

// A tree deeper than the plain Windows form allows (260 characters): every call that
// takes a path reaches the file there, each by its full path as the program holds it,
// and the real location comes back in the usual form.
TEST_F(FilesTest, EveryCallReachesAFileBeyondTheLengthOfThePlainForm) {
  std::vector<std::string> levels{dir_};
  while (levels.back().size() < 2 * path::kPlainPathLimit) {
    levels.push_back(levels.back() + "/Orvandelium-folder-" + std::to_string(levels.size()));
  }
  const std::string folder = levels.back();
  ASSERT_TRUE(MakeFolders(folder, 0755).ok()) << folder.size();
  ASSERT_TRUE(IsFolder(folder));
  const std::string file = folder + "/M\xC3\xBCller.log";
  {
    auto out = File::Open(file, Access::kCreate);
    ASSERT_TRUE(out.ok()) << out.error().Text();
    ASSERT_TRUE(out->Write("deep\n").ok());
    ASSERT_TRUE(out->Close().ok());
  }
  EXPECT_TRUE(PathExists(file));
  const auto size = FileSize(file);
  ASSERT_TRUE(size.ok()) << size.error().Text();
  EXPECT_EQ(*size, 5U);
  const auto listed = ListFolder(folder);
  ASSERT_TRUE(listed.ok()) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ((*listed)[0].name, "M\xC3\xBCller.log");
  EXPECT_FALSE((*listed)[0].folder);

  const auto folderWhere = Locate(folder);
  ASSERT_TRUE(folderWhere.ok()) << folderWhere.error().Text();
  const auto where = Locate(file);
  ASSERT_TRUE(where.ok()) << where.error().Text();
  EXPECT_EQ(where->kind, FileKind::kRegular);
  EXPECT_EQ(where->path, path::Join({folderWhere->path, "M\xC3\xBCller.log"}, path::kHostStyle));
  EXPECT_GT(where->path.size(), 2 * path::kPlainPathLimit);
  EXPECT_FALSE(where->path.starts_with("\\\\?\\")) << where->path;
  auto in = File::Open(file, Access::kRead);
  ASSERT_TRUE(in.ok()) << in.error().Text();
  const auto final = in->FinalPath();
  ASSERT_TRUE(final.ok()) << final.error().Text();
  EXPECT_EQ(*final, where->path);
  ASSERT_TRUE(in->Close().ok());

  const std::string renamed = folder + "/rotated.log";
  ASSERT_TRUE(RenameFile(file, renamed).ok());
  const auto read = ReadWholeFile(renamed, 100);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(*read, "deep\n");
  ASSERT_TRUE(RemoveFile(renamed).ok());
  EXPECT_FALSE(PathExists(renamed));
  // The tree goes as it came, deepest folder first; the scratch folder's own clean-up
  // would not reach this deep on Windows.
  for (size_t i = levels.size() - 1; i > 0; --i) ASSERT_TRUE(RemoveFile(levels[i]).ok()) << i;
  EXPECT_FALSE(PathExists(folder));
}

TEST_F(FilesTest, WorkingDirectoryWithNonAsciiName) {
  const fs::path before = fs::current_path();
  fs::current_path(FsPath(dir_));
  const auto got = WorkingDir();
  const fs::path expected = fs::current_path();
  fs::current_path(before);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, Utf8(expected));
  EXPECT_TRUE(got->ends_with("\xE8\xA8\xAD\xE5\xAE\x9A")) << *got;
}

#ifdef _WIN32
// The system's short (8.3) alias of an existing path; empty where the volume makes none.
std::wstring ShortForm(const std::wstring& path) {
  std::vector<wchar_t> buf(path.size() + 1);
  const DWORD n = GetShortPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  return n == 0 || n >= buf.size() ? std::wstring() : std::wstring(buf.data(), n);
}

// Entered by its short alias, the working directory reads back in its long form; a folder
// whose real name merely looks like a short alias keeps it.
TEST_F(FilesTest, WorkingDirectoryEnteredByShortNamesReadsLong) {
  struct Case {
    std::string folder;  // its real name
  };
  for (const Case& c : {Case{"Orvandelium plugins"}, Case{"ORVAND~1"}}) {
    SCOPED_TRACE(c.folder);
    std::string folder = dir_ + "\\" + c.folder;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    fs::create_directories(FsPath(folder + "\\upload"));
    const std::wstring entered = ShortForm(Widen(folder + "\\upload"));
    ASSERT_FALSE(entered.empty());
    if (c.folder.find('~') == std::string::npos && entered.find(Widen(c.folder)) != std::wstring::npos) {
      GTEST_SKIP() << "this volume gives no short names";
    }
    const fs::path before = fs::current_path();
    ASSERT_TRUE(SetCurrentDirectoryW(entered.c_str()));
    const auto got = WorkingDir();
    wchar_t raw[MAX_PATH];
    const DWORD rawLength = GetCurrentDirectoryW(MAX_PATH, raw);
    fs::current_path(before);
    // The system keeps the form the folder was entered by.
    EXPECT_EQ(std::wstring(raw, rawLength), entered);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_TRUE(got->ends_with("\\" + c.folder + "\\upload")) << *got;
    EXPECT_TRUE(got->find("\xE8\xA8\xAD\xE5\xAE\x9A") != std::string::npos) << *got;
  }
}
#endif

TEST_F(FilesTest, PermissionBits) {
  const std::string path = Write("bits.log", "x");
#ifdef _WIN32
  // Windows keeps one read-only attribute: writable files report 0666, read-only 0444.
  const struct {
    int set;
    int reported;
  } cases[] = {{0444, 0444}, {0640, 0666}, {0400, 0444}, {0666, 0666}};
#else
  const struct {
    int set;
    int reported;
  } cases[] = {{0444, 0444}, {0640, 0640}, {0400, 0400}, {0666, 0666}};
#endif
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFileMode(path, c.set).ok());
    const auto mode = FileMode(path);
    ASSERT_TRUE(mode.ok()) << mode.error().Text();
    EXPECT_EQ(*mode, c.reported) << std::oct << c.set;
  }
  const auto folder = FileMode(dir_);
  ASSERT_TRUE(folder.ok());
  EXPECT_NE(*folder & 0111, 0) << "folders can be entered";
}

// Windows refuses to delete a read-only file: a real "access denied" (system error 5).
TEST_F(FilesTest, RemovingAReadOnlyFileIsDeniedOnWindows) {
#ifdef _WIN32
  const std::string path = Write("locked.log", "x");
  ASSERT_TRUE(SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
  const common::Status err = RemoveFile(path);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(SystemCode(err.error()), 5);
  EXPECT_TRUE(IsPermission(err.error()));
  EXPECT_FALSE(IsNotExist(err.error()));
  ExpectPathError(err.error(), "remove", path);
  EXPECT_TRUE(fs::exists(FsPath(path)));
#else
  GTEST_SKIP() << "on POSIX removing is a right of the folder, not of the file";
#endif
}

}  // namespace
}  // namespace platform
