/*
 * Exercises LogFile, BackupName and GzipFile on real files in a temporary folder, mostly with a
 * fixed clock so that backup names are known beforehand. The fixture hands out options with
 * compression off; the tests adjust them, write records and compare the names and contents left in
 * the folder. The clean-up tests lay out backups first and let the opening of the log start the
 * pass. That pass runs on another thread, so a test that looks at its outcome must first call
 * WaitForCleanup or destroy the LogFile.
 */
#include "common/runtime/logger/log_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/test_support/tar_reader.h"
#include "common/test_support/test_dir.h"
#include "platform/path_rules.h"
#include "platform/wide.h"

namespace common::runtime::logger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The 456 microseconds must not show in any name: they check that the stamp is cut to .123.
const Moment kRotationMoment =
    sys_days(year(2019) / March / 5) + hours(14) + minutes(7) + seconds(9) + milliseconds(123) + microseconds(456);

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a missing log shows up as a content
  // mismatch.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The content of a gzip file, or "<unreadable>"; read through the stream so that the
// path goes to the system as the door makes it.
std::string ReadGzip(const fs::path& path) {
  const std::string packed = ReadFile(path);
  const auto member = common::test_support::Gunzip(packed);
  return member ? member->data : "<unreadable>";
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  // Folders are listed along with files, but not what they contain; OnlyBackupsAreTouched counts
  // on seeing a folder here.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(platform::Utf8(entry.path().filename()));
  return names;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = common::test_support::TestDir("logfile"); }
  void TearDown() override { fs::remove_all(dir_); }

  LogFile::Options Options(int64_t maxBytes) {
    LogFile::Options options;
    // "nested" is not created here, so unless a test makes it, the first write has to.
    options.path = (dir_ / "nested" / "app.exe.log").string();
    options.maxBytes = maxBytes;
    options.compress = false;
    // The clock stands still, so every rotation would choose the same backup name. A test that
    // rotates more than once needs a clock of its own.
    options.now = [] { return kRotationMoment; };
    return options;
  }

  fs::path dir_;
};

TEST_F(LogFileTest, BackupNames) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // The stamp goes before the last extension only, the folder is kept, and a name without a dot
  // gets the stamp at its end.
  const Case cases[] = {
      {"velo-dray-plugin.exe.log", "velo-dray-plugin.exe-2019-03-05T14-07-09.123.log"},
      {(fs::path("logs") / "agent.log").string(), (fs::path("logs") / "agent-2019-03-05T14-07-09.123.log").string()},
      {"noext", "noext-2019-03-05T14-07-09.123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackupName(c.path, kRotationMoment), c.expected);
  }
}

TEST_F(LogFileTest, RotatesBeforeARecordWouldPassTheLimit) {
  LogFile::Options options = Options(1024 * 1024);
  const fs::path log = options.path;
  LogFile file(options);
  // 1048566 bytes and the next 10 make exactly 1048576, which an open file still takes. The two
  // bytes of the third record then force the rotation.
  const std::string big(1024 * 1024 - 10, 'a');
  ASSERT_TRUE(file.Write(big).ok());
  ASSERT_TRUE(file.Write("123456789\n").ok());  // exactly at the limit: no rotation
  EXPECT_EQ(fs::file_size(log), 1024u * 1024u);
  ASSERT_TRUE(file.Write("x\n").ok());
  file.WaitForCleanup();

  const fs::path backup = log.parent_path() / "app.exe-2019-03-05T14-07-09.123.log";
  EXPECT_EQ(Names(log.parent_path()), (std::set<std::string>{"app.exe.log", backup.filename().string()}));
  EXPECT_EQ(ReadFile(backup), big + "123456789\n");
  EXPECT_EQ(ReadFile(log), "x\n");
}

// A log below a folder named in Japanese ("設定"), its name with an umlaut: the writer
// makes the folder, writes, rotates and compresses the backup under those names.
TEST_F(LogFileTest, NonAsciiFolderAndName) {
  const std::string folder = platform::Utf8(dir_) + "/\xE8\xA8\xAD\xE5\xAE\x9A";
  // The records have 13 and 7 bytes; together they pass 16, so the second causes the single
  // rotation.
  LogFile::Options options = Options(16);
  options.path = folder + "/M\xC3\xBCller.log";
  options.compress = true;
  {
    LogFile file(options);
    ASSERT_TRUE(file.Write("first record\n").ok());
    ASSERT_TRUE(file.Write("second\n").ok());
    file.WaitForCleanup();
  }
  const std::string backup = "M\xC3\xBCller-2019-03-05T14-07-09.123.log.gz";
  EXPECT_EQ(Names(platform::FsPath(folder)), (std::set<std::string>{"M\xC3\xBCller.log", backup}));
  EXPECT_EQ(ReadFile(platform::FsPath(options.path)), "second\n");
  EXPECT_EQ(ReadGzip(platform::FsPath(folder + "/" + backup)), "first record\n");
}

TEST_F(LogFileTest, RecordOverTheLimitIsRefused) {
  LogFile file(Options(1024 * 1024));
  // One byte over the limit. The refusal comes before any folder is made, so not even dir_ exists
  // afterwards.
  const auto err = file.Write(std::string(1024 * 1024 + 1, 'a'));
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "write length 1048577 exceeds maximum file size 1048576");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(LogFileTest, FirstRecordAppendsOrRotatesAnExistingFile) {
  struct Case {
    std::string existing;
    std::string record;
    std::string current;  // the log file afterwards
    std::string backup;   // the backup's content, empty when none was made
  };
  // The record has 4 bytes and the limit is 10: 5 + 4 = 9 is appended, 6 + 4 = 10 and 10 + 4 = 14
  // rotate.
  const Case cases[] = {
      {"12345", "abc\n", "12345abc\n", ""},
      {"123456", "abc\n", "abc\n", "123456"},  // reaching the limit on opening rotates
      {"1234567890", "abc\n", "abc\n", "1234567890"},
  };
  for (const Case& c : cases) {
    // The cases share one path and one clock reading, so a backup left by the case before would be
    // mistaken for this one's.
    fs::remove_all(dir_);
    LogFile::Options options = Options(10);
    fs::create_directories(fs::path(options.path).parent_path());
    std::ofstream(options.path, std::ios::binary) << c.existing;
    {
      // The inner scope closes the file and joins the worker before the contents are compared.
      LogFile file(options);
      ASSERT_TRUE(file.Write(c.record).ok());
    }
    EXPECT_EQ(ReadFile(options.path), c.current) << c.existing;
    const fs::path backup = fs::path(options.path).parent_path() / "app.exe-2019-03-05T14-07-09.123.log";
    EXPECT_EQ(fs::exists(backup) ? ReadFile(backup) : "", c.backup) << c.existing;
  }
}

TEST_F(LogFileTest, NewFileKeepsThePermissionBitsOfTheOldOne) {
  if (platform::path::kHostStyle == platform::path::Style::kWindows) GTEST_SKIP() << "no permission bits";
  struct Case {
    bool existing;
    fs::perms expected;
  };
  // 0600 differs from the 0644 given to a file without a predecessor, so the first case shows that
  // the mode was carried over.
  for (const Case& c : {Case{true, static_cast<fs::perms>(0600)}, Case{false, static_cast<fs::perms>(0644)}}) {
    fs::remove_all(dir_);
    LogFile::Options options = Options(8);
    if (c.existing) {
      fs::create_directories(fs::path(options.path).parent_path());
      // Eight bytes already fill the limit of 8, so the write below rotates and has to create a
      // new file.
      std::ofstream(options.path) << "12345678";
      fs::permissions(options.path, c.expected, fs::perm_options::replace);
    }
    LogFile file(options);
    ASSERT_TRUE(file.Write("abc").ok());
    EXPECT_EQ(fs::status(options.path).permissions() & fs::perms::all, c.expected);
    // Only without an existing file is the folder made by LogFile; otherwise the test made it,
    // with whatever mode the system gave.
    if (!c.existing) {
      EXPECT_EQ(fs::status(fs::path(options.path).parent_path()).permissions() & fs::perms::all,
                static_cast<fs::perms>(0744));
    }
  }
}

TEST_F(LogFileTest, CloseThenWriteOpensTheFileAgain) {
  LogFile::Options options = Options(100);
  LogFile file(options);
  ASSERT_TRUE(file.Write("one\n").ok());
  EXPECT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Write("two\n").ok());
  // The file is still open here, so this also shows that a record can be read back without closing
  // the log first.
  EXPECT_EQ(ReadFile(options.path), "one\ntwo\n");
}

// Names of backups of app.exe.log taken `minutesAgo` before kRotationMoment.
std::string BackupAt(int minutesAgo, std::string_view suffix = "") {
  // Taking the name from BackupName keeps it in step with the code: BackupAt(1) is
  // app.exe-2019-03-05T14-06-09.123.log, and BackupAt(0) is the name a rotation at the fixed clock
  // would use.
  return fs::path(BackupName("app.exe.log", kRotationMoment - minutes(minutesAgo))).filename().string() +
         std::string(suffix);
}

class LogFileCleanupTest : public LogFileTest {
 protected:
  // Creates the named files (each holding its own name) beside the log file and runs
  // one clean-up pass by opening the log file.
  std::set<std::string> Run(LogFile::Options options, const std::vector<std::string>& files) {
    const fs::path folder = fs::path(options.path).parent_path();
    fs::create_directories(folder);
    for (const std::string& name : files) std::ofstream(folder / name) << name;
    LogFile file(options);
    // Without a log file among the given names, this write opens a new one and makes no backup of
    // its own, so the listing shows just what the pass left.
    EXPECT_TRUE(file.Write("r\n").ok());
    file.WaitForCleanup();
    return Names(folder);
  }
};

TEST_F(LogFileCleanupTest, BackupCountCountsPlainAndCompressedFormsOnce) {
  LogFile::Options options = Options(100);
  // Both forms of minute 1 count as the first backup and minute 2 as the second; minute 3 is the
  // third distinct name and goes, with 4 and 5 after it.
  options.maxBackups = 2;
  const auto left = Run(options, {BackupAt(1), BackupAt(1, ".gz"), BackupAt(2), BackupAt(3), BackupAt(4), BackupAt(5)});
  EXPECT_EQ(left, (std::set<std::string>{"app.exe.log", BackupAt(1), BackupAt(1, ".gz"), BackupAt(2)}));
}

TEST_F(LogFileCleanupTest, AgeLimitRemovesOlderBackups) {
  LogFile::Options options = Options(100);
  // One day is 1440 minutes, so the backup of 1439 minutes stays, while 1441 goes even though it
  // is compressed, and so does 4320.
  options.maxAgeDays = 1;
  const auto left =
      Run(options, {BackupAt(60), BackupAt(24 * 60 - 1), BackupAt(24 * 60 + 1, ".gz"), BackupAt(3 * 24 * 60)});
  EXPECT_EQ(left, (std::set<std::string>{"app.exe.log", BackupAt(60), BackupAt(24 * 60 - 1)}));
}

TEST_F(LogFileCleanupTest, OnlyBackupsAreTouched) {
  LogFile::Options options = Options(100);
  options.maxBackups = 1;
  // With one backup allowed, a stranger taken for a backup could be removed or push out
  // BackupAt(1), and either would change the listing.
  const std::vector<std::string> strangers = {
      "other-2019-03-05T14-06-09.123.log",    // another file's backup
      "app.exe-2019-03-05T14-06-09.12.log",   // short milliseconds
      "app.exe-2019-02-30T14-06-09.123.log",  // no such day
      "app.exe-2019-03-05T24-06-09.123.log",  // no such hour
      "app.exe-2019-03-05T14-06-09.123.txt",  // another extension
      "app.exe-2019-03-05 14-06-09.123.log",  // another separator
      "app.exe.log.gz",
  };
  std::vector<std::string> files = strangers;
  files.push_back(BackupAt(1));
  files.push_back(BackupAt(2));
  // As the newest name it would use up the single place if folders were counted, and BackupAt(1)
  // would be removed. That BackupAt(1) stays shows that folders are skipped before counting.
  fs::create_directories(dir_ / "nested" / BackupAt(0));  // a folder with a backup's name
  auto left = Run(options, files);
  std::set<std::string> expected(strangers.begin(), strangers.end());
  expected.insert({"app.exe.log", BackupAt(1), BackupAt(0)});
  EXPECT_EQ(left, expected);
}

TEST_F(LogFileCleanupTest, RemainingBackupsAreCompressed) {
  LogFile::Options options = Options(100);
  options.maxBackups = 2;
  options.compress = true;
  const fs::path folder = fs::path(options.path).parent_path();
  fs::create_directories(folder);
  // Made here and not by Run, because it needs a mode of its own, which the compressed copy must
  // take over.
  std::ofstream(folder / BackupAt(2)) << "x";
  fs::permissions(folder / BackupAt(2), static_cast<fs::perms>(0640), fs::perm_options::replace);
  const auto left = Run(options, {BackupAt(1), BackupAt(1, ".gz"), BackupAt(3)});
  EXPECT_EQ(left, (std::set<std::string>{"app.exe.log", BackupAt(1, ".gz"), BackupAt(2, ".gz")}));
  // Run writes each file's own name into it. Finding the plain name here shows that the plain form
  // was compressed over the .gz file already there.
  EXPECT_EQ(ReadGzip(folder / BackupAt(1, ".gz")), BackupAt(1));
  EXPECT_EQ(ReadGzip(folder / BackupAt(2, ".gz")), "x");
  if (platform::path::kHostStyle == platform::path::Style::kPosix) {
    EXPECT_EQ(fs::status(folder / BackupAt(2, ".gz")).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
  }
}

TEST_F(LogFileTest, FailedCompressionLeavesNoPartialFile) {
  fs::create_directories(dir_ / "source.log");  // reading a folder fails midway
  const fs::path target = dir_ / "source.log.gz";
  EXPECT_FALSE(GzipFile((dir_ / "source.log").string(), target.string()).ok());
  EXPECT_FALSE(fs::exists(target));
  // A missing source fails when its mode is read, before a target is created.
  EXPECT_FALSE(GzipFile((dir_ / "missing.log").string(), (dir_ / "missing.log.gz").string()).ok());
  EXPECT_FALSE(fs::exists(dir_ / "missing.log.gz"));
}

// Writers on several threads rotate the file many times while the worker compresses
// the backups: every record ends up whole in exactly one file.
TEST_F(LogFileTest, ConcurrentWritersLoseNoRecord) {
  // Each record has 21 bytes, so 14 of them (294 bytes) fit and the 15th rotates. The 600 records
  // therefore fill 43 files, 42 of them backups.
  LogFile::Options options = Options(300);
  options.compress = true;
  auto ticks = std::make_shared<std::atomic<int64_t>>(0);
  // Each reading moves the clock on by a millisecond, so no two rotations share a backup name and
  // no backup replaces another.
  options.now = [ticks] { return kRotationMoment + milliseconds(ticks->fetch_add(1)); };
  constexpr int kThreads = 4;
  constexpr int kRecords = 150;
  {
    LogFile file(options);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&file, t] {
        for (int i = 0; i < kRecords; ++i) {
          // Counting from 1000 keeps the numbers at four digits and the records at one length.
          file.Write("thread " + std::to_string(t) + " record " + std::to_string(1000 + i) + "\n")
              .IgnoreError("the records are counted in the file afterwards");
        }
      });
    }
    // The writers must be done before the LogFile goes away. Its destructor then waits for the
    // last pass, so no half-written .gz file is read below.
    for (auto& thread : threads) thread.join();
  }
  // A multiset also catches a record found twice, for example in a backup left in both plain and
  // compressed form, which a set would hide.
  std::multiset<std::string> seen;
  for (const auto& entry : fs::directory_iterator(fs::path(options.path).parent_path())) {
    const std::string name = entry.path().filename().string();
    std::istringstream lines(name.ends_with(".gz") ? ReadGzip(entry.path()) : ReadFile(entry.path()));
    for (std::string line; std::getline(lines, line);) seen.insert(line);
  }
  std::multiset<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRecords; ++i)
      expected.insert("thread " + std::to_string(t) + " record " + std::to_string(1000 + i));
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace common::runtime::logger
