#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/test_support/test_dir.h"
#include "platform/file_errors.h"
#include "platform/file_time.h"
#include "platform/path_rules.h"
#include "platform/scoped_handle.h"
#include "platform/wide.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

// "設定" (settings) and "Müller.log": names outside every single-byte code page.
const std::string kFolder = "\xE8\xA8\xAD\xE5\xAE\x9A";
const std::string kFile = "M\xC3\xBCller.log";

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(FsPath(dir_)); }
  std::string Write(const std::string& name, const std::string& content) {
    return common::test_support::ScratchDir::Write(dir_ + "/" + name, content);
  }
  static std::string ReadAll(File& in) {
    std::string out;
    char buf[3];
    for (;;) {
      const auto n = in.Read(buf, sizeof buf);
      EXPECT_TRUE(n.ok()) << n.error().Text();
      if (!n || *n == 0) return out;
      out.append(buf, *n);
    }
  }

  common::test_support::ScratchDir scratch_{"file"};
  const fs::path& root_ = scratch_.Root();
  std::string dir_ = Utf8(root_) + "/" + kFolder;
};

TEST_F(FileTest, ReadsAFileBelowANonAsciiFolder) {
  const std::string path = Write(kFile, "log line\n");
  auto in = File::Open(path, Access::kRead);
  ASSERT_TRUE(in.ok()) << in.error().Text();
  const auto info = in->Stat();
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->size, 9);
  EXPECT_EQ(info->mode & kFolderFlag, 0);
  EXPECT_EQ(ReadAll(*in), "log line\n");
  EXPECT_TRUE(in->Close().ok());
}

TEST_F(FileTest, PermissionBitsOfFilesAndFolders) {
  const std::string path = Write("bits.log", "x");
  struct Case {
    fs::perms set;
    int64_t posix;
    int64_t windows;  // Windows knows only its read-only attribute
  };
  const Case cases[] = {
      {static_cast<fs::perms>(0644), 0644, 0666},
      {static_cast<fs::perms>(0444), 0444, 0444},
      {static_cast<fs::perms>(0600), 0600, 0666},
  };
  const bool windows = path::kHostStyle == path::Style::kWindows;
  for (const Case& c : cases) {
    fs::permissions(FsPath(path), c.set, fs::perm_options::replace);
    auto in = File::Open(path, Access::kRead);
    ASSERT_TRUE(in.ok()) << in.error().Text();
    const auto info = in->Stat();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->mode, windows ? c.windows : c.posix) << std::oct << static_cast<int>(c.set);
  }

  auto folder = File::Open(dir_, Access::kRead);
  ASSERT_TRUE(folder.ok()) << folder.error().Text();
  const auto info = folder->Stat();
  ASSERT_TRUE(info.ok());
  EXPECT_NE(info->mode & kFolderFlag, 0);
  char buf[8];
  EXPECT_FALSE(folder->Read(buf, sizeof buf).ok()) << "a folder has no content to read";
}

TEST_F(FileTest, ModificationTimeInWholeSeconds) {
  const std::string path = Write("old.log", "x");
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1500000000));
  fs::last_write_time(FsPath(path), std::chrono::file_clock::from_sys(when));
  auto in = File::Open(path, Access::kRead);
  ASSERT_TRUE(in.ok());
  const auto info = in->Stat();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->mtimeSeconds, 1500000000);
  EXPECT_EQ(info->mtimeNanos, 0);
}

// The last-write time's 100-nanosecond ticks since 1601 become Unix seconds and
// nanoseconds, the nanoseconds never negative, also before 1970.
TEST_F(FileTest, LastWriteTimeToUnixTime) {
#ifdef _WIN32
  const std::string path = Write("ticks.log", "x");
  struct Case {
    int64_t ticks;  // since 1601-01-01
    int64_t seconds;
    int64_t nanos;
  };
  constexpr int64_t kEpoch = kUnixEpochTicks;
  const Case cases[] = {
      {kEpoch + 15000000001234567, 1500000000, 123456700},
      {kEpoch, 0, 0},
      {kEpoch - 5000000, -1, 500000000},
      {kEpoch - 1, -1, 999999900},
  };
  for (const Case& c : cases) {
    const HANDLE h = CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const auto ticks = static_cast<uint64_t>(c.ticks);
    const FILETIME t{static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(ticks >> 32)};
    const bool set = SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    ASSERT_TRUE(set) << c.ticks;
    auto in = File::Open(path, Access::kRead);
    ASSERT_TRUE(in.ok());
    const auto info = in->Stat();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->mtimeSeconds, c.seconds) << c.ticks;
    EXPECT_EQ(info->mtimeNanos, c.nanos) << c.ticks;
  }
#else
  GTEST_SKIP() << "Windows file times";
#endif
}

// A log that its writer keeps open can be read, and while it is read, the writer may
// still rotate it away.
TEST_F(FileTest, OpenFilesAreShared) {
  const std::string path = Write(kFile, "");
  std::ofstream writer(FsPath(path), std::ios::binary | std::ios::app);
  writer << "being written\n";
  writer.flush();
  auto in = File::Open(path, Access::kRead);
  ASSERT_TRUE(in.ok()) << in.error().Text();
  const std::string rotated = dir_ + "/M\xC3\xBCller-1.log";
  writer.close();
  std::error_code ec;
  fs::rename(FsPath(path), FsPath(rotated), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(ReadAll(*in), "being written\n");
}

TEST_F(FileTest, CreatesAnArchiveBelowANonAsciiFolder) {
  const std::string archive = dir_ + "/\xC3\x84rger.tar.gz";
  auto out = File::Open(archive, Access::kCreate);
  ASSERT_TRUE(out.ok()) << out.error().Text();
  ASSERT_TRUE(out->Write("bytes").ok());
  ASSERT_TRUE(out->Close().ok());
  std::ifstream in(FsPath(archive), std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "bytes");
}

// A log file is written at its end, whoever else writes there meanwhile; a missing
// one is made.
TEST_F(FileTest, AppendingWritesAtTheEnd) {
  const std::string path = dir_ + "/" + kFile;
  auto first = File::Open(path, Access::kAppend);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  ASSERT_TRUE(first->Write("one\n").ok());
  auto second = File::Open(path, Access::kAppend);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  ASSERT_TRUE(second->Write("two\n").ok());
  ASSERT_TRUE(first->Write("three\n").ok());
  ASSERT_TRUE(first->Close().ok());
  ASSERT_TRUE(second->Close().ok());
  auto in = File::Open(path, Access::kRead);
  ASSERT_TRUE(in.ok()) << in.error().Text();
  EXPECT_EQ(ReadAll(*in), "one\ntwo\nthree\n");
}

// Inspection opens without reading: its handle tells kind, size and final path as a
// reading one does, and refuses to be read.
TEST_F(FileTest, InspectionTellsWhatReadingWouldWithoutReading) {
  const std::string path = Write(kFile, "12345");
  struct Case {
    std::string path;
    FileKind kind;
    int64_t size;
  };
  const Case cases[] = {{path, FileKind::kRegular, 5}, {dir_, FileKind::kFolder, -1}};
  for (const Case& c : cases) {
    auto inspected = File::Open(c.path, Access::kInspect);
    ASSERT_TRUE(inspected.ok()) << inspected.error().Text();
    const auto info = inspected->Stat();
    ASSERT_TRUE(info.ok()) << info.error().Text();
    EXPECT_EQ(info->kind, c.kind) << c.path;
    if (c.size >= 0) {
      EXPECT_EQ(info->size, c.size) << c.path;
    }
    auto read = File::Open(c.path, Access::kRead);
    ASSERT_TRUE(read.ok()) << read.error().Text();
    const auto viaInspection = inspected->FinalPath();
    const auto viaReading = read->FinalPath();
    ASSERT_TRUE(viaInspection.ok()) << viaInspection.error().Text();
    ASSERT_TRUE(viaReading.ok()) << viaReading.error().Text();
    EXPECT_EQ(*viaInspection, *viaReading) << c.path;
    char buf[4];
    EXPECT_FALSE(inspected->Read(buf, sizeof buf).ok()) << c.path << " was read through an inspection";
  }
  const auto missing = File::Open(dir_ + "/missing", Access::kInspect, "realpath");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Text().starts_with("realpath " + dir_ + "/missing: ")) << missing.error().Text();
}

// A file opened by its name in a held folder reads as opened by its path and lies
// where that path's file lies; on POSIX a link at the name does not open at all, so the
// caller opens it by its path and asks where it leads.
TEST_F(FileTest, FilesOpenByNameInAHeldFolder) {
  const std::string plain = Write(kFile, "12345");
  const std::string other = Write("other.log", "elsewhere");
  std::error_code ec;
  fs::create_directory_symlink(FsPath(dir_), root_ / "linked", ec);
  const bool links = !ec;
  if (links) fs::create_symlink(FsPath(other), FsPath(dir_ + "/link.log"), ec);
  struct Case {
    std::string folder;
    std::string name;
    std::string content;  // empty: the open fails
  };
  std::vector<Case> cases = {{dir_, kFile, "12345"}, {dir_, "missing.log", ""}};
  if (links) {
    // Through a linked folder: the folder's own place counts.
    cases.push_back({Utf8(root_) + "/linked", kFile, "12345"});
    cases.push_back({dir_, "link.log", path::kHostStyle == path::Style::kWindows ? "elsewhere" : ""});
  }
  for (const Case& c : cases) {
    const auto folder = Folder::Open(c.folder);
    ASSERT_TRUE(folder.ok()) << folder.error().Text();
    const std::string path = c.folder + "/" + c.name;
    auto file = folder->OpenEntry(c.name, path, Access::kRead);
    if (c.content.empty()) {
      ASSERT_FALSE(file.ok()) << path;
      EXPECT_TRUE(file.error().Text().starts_with("open " + path + ": ")) << file.error().Text();
      continue;
    }
    ASSERT_TRUE(file.ok()) << file.error().Text();
    EXPECT_EQ(file->Path(), path);
    EXPECT_EQ(ReadAll(*file), c.content) << path;
    const auto byName = file->FinalPath();
    const auto byPath = File::Open(path, Access::kInspect)->FinalPath();
    ASSERT_TRUE(byName.ok() && byPath.ok()) << path;
    EXPECT_EQ(*byName, *byPath) << path;
  }
  if (!links) GTEST_SKIP() << "symbolic links cannot be made here; the link cases did not run";
}

// Windows' file time ticks (100 ns since 1601) and Unix time, both ways; the
// nanoseconds stay positive before 1970 and ticks drop what lies below them.
TEST(FileTime, TicksAndUnixTime) {
  struct Case {
    int64_t ticks;
    int64_t seconds;
    int64_t nanos;
  };
  const Case cases[] = {
      {kUnixEpochTicks + 15000000001234567, 1500000000, 123456700},
      {kUnixEpochTicks, 0, 0},
      {kUnixEpochTicks - 5000000, -1, 500000000},
      {kUnixEpochTicks - 1, -1, 999999900},
      {0, -11644473600, 0},
  };
  for (const Case& c : cases) {
    const UnixTime t = UnixTimeOfTicks(c.ticks);
    EXPECT_EQ(t.seconds, c.seconds) << c.ticks;
    EXPECT_EQ(t.nanos, c.nanos) << c.ticks;
    EXPECT_EQ(TicksOfUnixTime(c.seconds, c.nanos), c.ticks) << c.ticks;
  }
  EXPECT_EQ(TicksOfUnixTime(0, 99), kUnixEpochTicks) << "less than a tick is dropped";
}

// The handle owner closes each handle once: on scope exit, on reset, on Close (which
// reports the failure) and never after a move or a release.
struct CountedTraits {
  using Handle = int;
  static inline std::vector<int> closed;
  static inline int failure = 0;
  static constexpr Handle Invalid() { return -1; }
  static int Close(Handle h) {
    closed.push_back(h);
    return failure;
  }
};

TEST(ScopedHandle, ClosesEachHandleOnce) {
  using Owner = ScopedHandle<CountedTraits>;
  CountedTraits::closed.clear();
  {
    Owner a(1);
    Owner b(std::move(a));
    EXPECT_FALSE(a.Valid());
    Owner c(2);
    c = std::move(b);  // closes 2, takes 1
    EXPECT_EQ(c.Get(), 1);
    Owner d(3);
    EXPECT_EQ(d.Release(), 3);
    Owner e(4);
    e.Reset(5);  // closes 4
    CountedTraits::failure = 9;
    Owner f(6);
    const common::Status failed = f.Close("held.log");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(SystemCode(failed.error()), 9) << "the system's failure code";
    EXPECT_EQ(failed.error(), NewPathError("close", "held.log", 9));
    EXPECT_TRUE(f.Close("held.log").ok()) << "nothing held is no failure";
    CountedTraits::failure = 0;
  }  // closes 5 (e), then 1 (c)
  EXPECT_EQ(CountedTraits::closed, (std::vector<int>{2, 4, 6, 5, 1}));
}

}  // namespace
}  // namespace platform
