#include "compress/gzip/gzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support/captured_log.h"
#include "platform/test_support/special_files.h"
#include "common/test_support/tar_reader.h"
#include "common/test_support/test_dir.h"
#include "common/test_support/utf8_path.h"
#include "platform/file_errors.h"
#include "platform/test_support/file_times.h"
#include "platform/path_rules.h"
#include "platform/real_path.h"

namespace compress::gzip {
namespace {

namespace fs = std::filesystem;
namespace ts = common::test_support;

constexpr bool kWindows = platform::path::kHostStyle == platform::path::Style::kWindows;

// Windows reports no permission bits beyond the read-only attribute: 0444 for a
// read-only file and 0666 for any other.
int64_t HostMode(int64_t posixMode) {
  if (!kWindows) return posixMode;
  return (posixMode & 0200) != 0 ? 0666 : 0444;
}

// The system's text for a failed file call, as the archive writer passes it on.
std::string NotFoundText(int windowsCode) { return platform::SystemMessage(kWindows ? windowsCode : ENOENT); }

// What an unpacking tool sees in an archive: the gzip header, the raw tar stream, and
// the tar entries.
struct Archive {
  ts::GzipHeader gzip;
  std::string tar;
  ts::TarContents contents;
};

common::Result<Archive> ReadArchive(const std::string& path) {
  std::ifstream in(ts::PathOf(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto member = ts::Gunzip(bytes);
  if (!member) return common::Fail(member.error());
  auto contents = ts::ReadTar(member->data);
  if (!contents) return common::Fail(contents.error());
  return Archive{member->header, std::move(member->data), std::move(*contents)};
}

class ZipFilesTest : public ::testing::Test {
 protected:
  // The scratch folder gives back write rights before it goes: Windows refuses to
  // remove a read-only file.
  void SetUp() override {
    fs::create_directories(dir_ / "temp");
    archive_ = ts::Utf8(dir_ / "temp" / "AgentFile.tar.gz");
  }

  // Writes the file and gives it the mode and modification time. The path returned
  // joins the folders below the scratch folder with "/", which on Windows mixes
  // separators, as paths from a task may.
  std::string Make(const std::string& rel, const std::string& content, int mode = 0644, int64_t sec = 1700000000,
                   int64_t nsec = 0) {
    const fs::path p = dir_ / ts::PathOf(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    fs::permissions(p, static_cast<fs::perms>(mode));
    EXPECT_TRUE(platform::test_support::SetModificationTime(p, sec, nsec).ok()) << rel;
    return ts::Utf8(dir_) + "/" + rel;
  }

  ts::ScratchDir scratch_{"zipfiles"};
  const fs::path& dir_ = scratch_.Root();
  std::string archive_;
};

TEST_F(ZipFilesTest, WritesEveryFileByBaseNameWithItsFacts) {
  const std::string longName(101, 'n');
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "2024-01-01 INFO line " + std::to_string(i) + "\n";
  const std::vector<std::string> files = {
      Make("logs/a.log", "first a", 0666, 1700000000, 600'000'000),
      Make("other/a.log", "second a", 0444, 1700000000, 400'000'000),
      Make("empty.txt", "", 0644, 1700000000, 500'000'000),
      Make(longName, "long", 0644, 1700000000, 499'999'999),
      Make("big.log", big),
      Make("na\u00efve.log", "utf-8 name"),
      Make("\u30ed\u30b0/\u8a18\u9332.log", "japanese name"),
  };
  ASSERT_TRUE(Impl().ZipFiles(archive_, files).ok());

  const auto got = ReadArchive(archive_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  struct Want {
    std::string name;
    std::string data;
    int64_t mode;
    int64_t mtime;  // rounded to the nearest second, halves up
  };
  const Want want[] = {
      {"a.log", "first a", 0666, 1700000001},
      {"a.log", "second a", 0444, 1700000000},
      {"empty.txt", "", HostMode(0644), 1700000001},
      {longName, "long", HostMode(0644), 1700000000},
      {"big.log", big, HostMode(0644), 1700000000},
      {"na\u00efve.log", "utf-8 name", HostMode(0644), 1700000000},
      {"\u8a18\u9332.log", "japanese name", HostMode(0644), 1700000000},
  };
  const auto& entries = got->contents.entries;
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(entries[i].name, want[i].name) << i;
    EXPECT_EQ(entries[i].data, want[i].data) << i;
    EXPECT_EQ(entries[i].size, static_cast<int64_t>(want[i].data.size())) << i;
    EXPECT_EQ(entries[i].mode, want[i].mode) << i;
    EXPECT_EQ(entries[i].mtime, want[i].mtime) << i;
    EXPECT_EQ(entries[i].mtimeNanos, 0) << i;
    EXPECT_EQ(entries[i].type, '0') << i;
  }
  using Records = std::map<std::string, std::string>;
  EXPECT_EQ(entries[3].pax, (Records{{"path", longName}}));
  EXPECT_EQ(entries[5].pax, (Records{{"path", "na\u00efve.log"}}));
  EXPECT_EQ(entries[0].pax, Records());
  EXPECT_TRUE(got->contents.endsWithZeroBlocks);
  EXPECT_FALSE(got->contents.truncated);
  // header, 7 bytes padded, header, padded, empty header, pax header + records + header + data, ...
  EXPECT_EQ(got->tar.size() % 512, 0u);

  std::ifstream in(ts::PathOf(archive_), std::ios::binary);
  std::string head(10, '\0');
  in.read(head.data(), 10);
  EXPECT_EQ(head, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  EXPECT_EQ(got->gzip.os, 255);
  EXPECT_FALSE(got->gzip.hasName || got->gzip.hasComment || got->gzip.hasExtra);
}

// A source below a folder named outside every single-byte code page ("設定") is read
// through the same door as any other: the entry carries its own UTF-8 name, byte for
// byte in a pax record, and its content.
TEST_F(ZipFilesTest, ArchiveEntryFromANonAsciiSource) {
  const std::string name = "M\xC3\xBCller.log";
  ASSERT_TRUE(Impl().ZipFiles(archive_, {Make("\xE8\xA8\xAD\xE5\xAE\x9A/" + name, "setup log\n")}).ok());
  const auto got = ReadArchive(archive_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->contents.entries.size(), 1u);
  const auto& entry = got->contents.entries[0];
  EXPECT_EQ(entry.name, name);
  EXPECT_EQ(entry.pax.count("path"), 1u);
  EXPECT_EQ(entry.data.value_or(""), "setup log\n");
}

TEST_F(ZipFilesTest, TruncatesAnEarlierArchive) {
  std::ofstream(ts::PathOf(archive_)) << std::string(100000, 'x');
  ASSERT_TRUE(Impl().ZipFiles(archive_, {Make("one.txt", "1")}).ok());
  const auto got = ReadArchive(archive_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->contents.entries.size(), 1u);
  EXPECT_EQ(got->contents.entries[0].name, "one.txt");
}

TEST_F(ZipFilesTest, FailedFileLeavesAValidArchiveOfTheEarlierEntries) {
  const std::string first = Make("first.txt", "complete");
  const std::string missing = ts::Utf8(dir_) + "/missing.txt";
  const std::string folder = ts::Utf8(dir_) + "/logs";
  fs::create_directories(dir_ / "logs");
  // A folder reports its size on POSIX, so its entry stays short when the read fails
  // and the tar end cannot follow; on Windows it reports 0 and its empty entry is whole.
  const bool folderEntryShort = !kWindows;
  // Windows: ERROR_INVALID_FUNCTION.
  const std::string readFolderError = platform::SystemMessage(kWindows ? 1 : EISDIR);
  struct Case {
    std::string failing;
    std::string error;
    size_t entries;
    bool truncated;
  };
  const Case cases[] = {
      {missing, "open " + missing + ": " + NotFoundText(2), 1, false},
      // A folder opens and reports its flag (GNU header), then cannot be read.
      {folder, "read " + folder + ": " + readFolderError, 2, folderEntryShort},
  };
  for (const auto& c : cases) {
    const auto err = Impl().ZipFiles(archive_, {first, c.failing, Make("third.txt", "never")});
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().Text(), c.error);
    const auto got = ReadArchive(archive_);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    ASSERT_EQ(got->contents.entries.size(), c.entries) << c.failing;
    EXPECT_EQ(got->contents.entries[0].data, "complete");
    EXPECT_EQ(got->contents.endsWithZeroBlocks, !c.truncated) << c.failing;
    EXPECT_EQ(got->contents.truncated, c.truncated) << c.failing;
  }
  // The folder's entry came with its flag in a base-256 mode field.
  const auto got = ReadArchive(archive_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  const ts::TarEntry& entry = got->contents.entries[1];
  EXPECT_EQ(entry.mode & ~int64_t{07777}, int64_t{1} << 31);
  EXPECT_EQ(entry.name, "logs");
  EXPECT_EQ(entry.data.has_value(), !folderEntryShort);
}

// A file whose size changes between its inspection and the end of its copy is archived
// as it was inspected: cut at that size when it grew, padded with zero bytes when it
// shrank, with a warning that says which. /proc and /sys report sizes that differ from
// what a read returns: a status file says 0 bytes and yields more, a sysfs attribute
// says 4096 and yields a few.
TEST_F(ZipFilesTest, FilesThatChangeSizeWhileReadAreArchivedAsInspected) {
  if (kWindows) GTEST_SKIP() << "relies on Linux's /proc and /sys; the growing-log case runs everywhere";
  const std::string grew = "/proc/self/status";
  const std::string shrank = "/sys/kernel/uevent_seqnum";
  if (!fs::exists(shrank)) GTEST_SKIP() << "no sysfs";
  const std::string after = Make("after.txt", "x");
  struct Case {
    std::string file;
    int64_t entrySize;
    std::string warning;  // the start of the one WARN record
  };
  const Case cases[] = {
      {grew, 0, "File Error Source file " + grew + " grew by at least "},
      {shrank, 4096, "File Error Source file " + shrank + " shrank by "},
  };
  for (const auto& c : cases) {
    const ts::CapturedLog log;
    ASSERT_TRUE(Impl().ZipFiles(archive_, {c.file, after}).ok()) << c.file;
    const auto got = ReadArchive(archive_);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    ASSERT_EQ(got->contents.entries.size(), 2u) << c.file;
    const auto& entry = got->contents.entries[0];
    EXPECT_EQ(entry.size, c.entrySize) << c.file;
    ASSERT_TRUE(entry.data.has_value()) << c.file;
    EXPECT_EQ(static_cast<int64_t>(entry.data->size()), c.entrySize) << c.file;
    EXPECT_EQ(got->contents.entries[1].data, "x") << c.file;
    EXPECT_TRUE(got->contents.endsWithZeroBlocks) << c.file;
    const auto warnings = log.Messages("WARN");
    ASSERT_EQ(warnings.size(), 1u) << c.file;
    EXPECT_EQ(warnings[0].substr(0, c.warning.size()), c.warning);
    EXPECT_EQ(log.Messages("ERROR"), std::vector<std::string>{}) << c.file;
    if (c.file == shrank) {
      // What the attribute yields, then zero bytes up to the size it reported.
      const auto text = entry.data->substr(0, entry.data->find('\0'));
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(entry.data->find_first_not_of('\0', text.size()), std::string::npos);
      EXPECT_EQ(warnings[0], "File Error Source file " + shrank + " shrank by " + std::to_string(4096 - text.size()) +
                                 " bytes while it was archived; its entry is padded with zero bytes to the 4096 "
                                 "bytes it had when inspected");
    }
  }
}

// A source that announces one size and then yields another, as a log does that is
// written to or cut short while the archive reads it. Its first look reports the
// announced size, every later one the size it really has.
class ChangingSource : public SourceFile {
 public:
  ChangingSource(int64_t announced, std::string content) : announced_(announced), content_(std::move(content)) {}
  common::Result<platform::FileInfo> Stat() const override {
    platform::FileInfo info;
    info.size = looks_++ == 0 ? announced_ : static_cast<int64_t>(content_.size());
    info.mode = 0644;
    info.mtimeSeconds = 1700000000;
    return info;
  }
  common::Result<std::vector<std::string>> FinalPaths() const override { return std::vector<std::string>{"/nowhere"}; }
  common::Result<size_t> Read(char* data, size_t size) override {
    const size_t n = std::min(size, content_.size() - pos_);
    std::copy_n(content_.data() + pos_, n, data);
    pos_ += n;
    return n;
  }
  common::Status Close() override { return common::Ok(); }

 private:
  int64_t announced_;
  std::string content_;
  size_t pos_ = 0;
  mutable int looks_ = 0;
};

// Whatever a source does while it is read, its entry holds exactly the size its header
// announced: the first bytes of a file that grew, the bytes of one that shrank and
// zero bytes after them. A change is told in one warning; the archive reads back.
TEST_F(ZipFilesTest, SourcesThatChangeWhileReadAreArchivedAtTheirInspectedSize) {
  constexpr int64_t kChunk = 64 * 1024;  // the size of one read
  const auto text = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  };
  const auto grew = [](const std::string& name, int64_t by, int64_t size) {
    return "File Error Source file " + name + " grew by at least " + std::to_string(by) +
           " bytes while it was archived; its entry holds the " + std::to_string(size) + " bytes it had when inspected";
  };
  const auto shrank = [](const std::string& name, int64_t by, int64_t size) {
    return "File Error Source file " + name + " shrank by " + std::to_string(by) +
           " bytes while it was archived; its entry is padded with zero bytes to the " + std::to_string(size) +
           " bytes it had when inspected";
  };
  struct Case {
    std::string name;
    int64_t announced;
    std::string content;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"same.log", 12, text(12), ""},
      {"empty.log", 0, "", ""},
      {"full-chunk.log", kChunk, text(kChunk), ""},
      {"grew.log", 5, text(12), grew("grew.log", 7, 5)},
      {"grew-from-empty.log", 0, text(3), grew("grew-from-empty.log", 3, 0)},
      {"grew-past-chunk.log", kChunk, text(kChunk + 1), grew("grew-past-chunk.log", 1, kChunk)},
      {"grew-chunks.log", kChunk + 10, text(3 * kChunk), grew("grew-chunks.log", 2 * kChunk - 10, kChunk + 10)},
      {"shrank.log", 100, text(40), shrank("shrank.log", 60, 100)},
      {"shrank-to-empty.log", 70000, "", shrank("shrank-to-empty.log", 70000, 70000)},
      {"shrank-at-chunk.log", 2 * kChunk, text(kChunk), shrank("shrank-at-chunk.log", kChunk, 2 * kChunk)},
  };
  for (const Case& c : cases) {
    const SourceOpener open = [&](const std::string&) -> common::Result<std::unique_ptr<SourceFile>> {
      return std::unique_ptr<SourceFile>(std::make_unique<ChangingSource>(c.announced, c.content));
    };
    const ts::CapturedLog log;
    ASSERT_TRUE(Impl({}, open).ZipFiles(archive_, {c.name}).ok()) << c.name;
    const auto got = ReadArchive(archive_);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    ASSERT_EQ(got->contents.entries.size(), 1u) << c.name;
    EXPECT_TRUE(got->contents.endsWithZeroBlocks) << c.name;
    const auto& entry = got->contents.entries[0];
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.size, c.announced) << c.name;
    const auto kept = static_cast<size_t>(std::min<int64_t>(c.announced, static_cast<int64_t>(c.content.size())));
    std::string expected = c.content.substr(0, kept);
    expected.resize(static_cast<size_t>(c.announced), '\0');
    EXPECT_EQ(entry.data, expected) << c.name;
    const auto warnings = log.Messages("WARN");
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(log.Messages("ERROR"), std::vector<std::string>{}) << c.name;
  }
}

// A log written to all through the archive's run: its entry is a prefix of the final
// file, at least as long as the file was when the run began, and the archive reads back.
TEST_F(ZipFilesTest, ALogWrittenWhileItIsArchivedGivesAPrefixOfIt) {
  const std::string line = "2026/12/17 10:00:00.000000 host VELO-DRAY-PLUGIN tx file.go:1: INFO  working\n";
  std::string start;
  while (start.size() < (8u << 20)) start += line;
  const std::string log = Make("live.log", start);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    std::ofstream out(ts::PathOf(log), std::ios::binary | std::ios::app);
    while (!stop) {
      out << line;
      out.flush();
    }
  });
  const auto err = Impl().ZipFiles(archive_, {log});
  stop = true;
  writer.join();
  ASSERT_TRUE(err.ok()) << err.error().Text();
  std::ifstream in(ts::PathOf(log), std::ios::binary);
  const std::string final((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto got = ReadArchive(archive_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->contents.entries.size(), 1u);
  const auto& data = got->contents.entries[0].data;
  ASSERT_TRUE(data.has_value());
  EXPECT_GE(data->size(), start.size());
  EXPECT_LE(data->size(), final.size());
  EXPECT_TRUE(final.compare(0, data->size(), *data) == 0) << "the entry is not a prefix of the log";
}

// An archive that would hold none of the listed files fails like a task that matches
// nothing, while an archive that lost only some goes on.
TEST_F(ZipFilesTest, AnArchiveWithoutAnyOfTheFilesFails) {
  const std::string kept = Make("kept.txt", "kept");
  const std::string special = kWindows ? R"(\\.\NUL)" : "/dev/null";
  const auto refuseAll = [](bool quiet) -> SourceCheck {
    return [quiet](const std::string&, const std::string&) -> std::optional<SourceRefusal> {
      return SourceRefusal{.reason = "refused", .quiet = quiet};
    };
  };
  struct Case {
    std::string name;
    std::vector<std::string> files;
    SourceCheck check;
    std::optional<std::string> error;  // also: no archive is left
    size_t leftOut;                    // records naming a file left out
  };
  const Case cases[] = {
      {"only a device", {special}, {}, "File not found", 1},
      {"every file refused", {kept, kept}, refuseAll(false), "File not found", 2},
      {"every file refused quietly", {kept}, refuseAll(true), "File not found", 0},
      {"a device and a file", {special, kept}, {}, std::nullopt, 1},
      {"no files at all", {}, {}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // An archive of an earlier run is there to be replaced.
    Make("temp/AgentFile.tar.gz", "an earlier archive");
    const ts::CapturedLog log;
    const auto err = Impl(c.check).ZipFiles(archive_, c.files);
    EXPECT_EQ(!err.ok() ? std::optional(err.error().Text()) : std::nullopt, c.error) << c.name;
    EXPECT_EQ(log.Messages("ERROR").size(), c.leftOut) << c.name;
    if (c.error) {
      EXPECT_FALSE(fs::exists(ts::PathOf(archive_))) << c.name << ": an archive holding nothing was left behind";
      continue;
    }
    const auto got = ReadArchive(archive_);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->contents.entries.size(), c.files.empty() ? 0u : 1u) << c.name;
  }
}

TEST_F(ZipFilesTest, ArchiveInAMissingFolderFails) {
  const std::string archive = ts::Utf8(dir_) + "/nowhere/a.tar.gz";
  const auto err = Impl().ZipFiles(archive, {Make("small.txt", "abc")});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "open " + archive + ": " + NotFoundText(3));  // ERROR_PATH_NOT_FOUND
}

TEST_F(ZipFilesTest, FullDiskShowsWhileClosing) {
  if (kWindows) GTEST_SKIP() << "relies on Linux's /dev/full";
  // The whole stream fits zlib's buffers, so the full disk shows only while closing.
  const auto err = Impl().ZipFiles("/dev/full", {Make("small.txt", "abc")});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "write /dev/full: " + platform::SystemMessage(ENOSPC));
}

// A pipe or device reached by the list never blocks the archive and is never read: it is
// left out with a record naming it, and the archive goes on with the next file.
TEST_F(ZipFilesTest, PipesAndDevicesAreLeftOutWithoutBeingRead) {
  const std::string first = Make("first.txt", "before");
  const std::string last = Make("last.txt", "after");
  struct Special {
    std::string path;
    std::string kind;
  };
  std::vector<Special> specials;
  if (kWindows) {
    specials.push_back({R"(\\.\NUL)", "device"});
  } else {
    ASSERT_TRUE(platform::test_support::MakeFifo(dir_ / "fifo.log"));
    specials.push_back({ts::Utf8(dir_) + "/fifo.log", "named pipe"});
    fs::create_symlink("/dev/zero", dir_ / "zero.log");
    specials.push_back({ts::Utf8(dir_) + "/zero.log", "device"});
    specials.push_back({"/dev/null", "device"});
  }
  std::vector<std::string> files = {first};
  std::vector<std::string> wantLog;
  for (const auto& s : specials) {
    files.push_back(s.path);
    wantLog.push_back("File Error Source file " + s.path + " left out: it is a " + s.kind);
  }
  files.push_back(last);

  const ts::CapturedLog log;
  ASSERT_TRUE(Impl().ZipFiles(archive_, files).ok());
  const auto got = ReadArchive(archive_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->contents.entries.size(), 2u);
  EXPECT_EQ(got->contents.entries[0].data, "before");
  EXPECT_EQ(got->contents.entries[1].data, "after");
  EXPECT_TRUE(got->contents.endsWithZeroBlocks);
  EXPECT_EQ(log.Messages("ERROR"), wantLog);
}

// The check is asked with the final path of the handle that is then read, so a link
// shows where it leads; a refused file is left out and named with the reason.
TEST_F(ZipFilesTest, TheCheckJudgesTheFinalPathOfTheOpenFile) {
  const std::string kept = Make("kept.txt", "kept");
  const std::string secret = Make("secret.txt", "secret");
  std::vector<std::string> files = {kept, secret};
  std::error_code ec;
  fs::create_symlink("secret.txt", dir_ / "innocent.log", ec);
  if (!ec) files.push_back(ts::Utf8(dir_) + "/innocent.log");
  const auto secretReal = platform::Locate(secret);
  const auto keptReal = platform::Locate(kept);
  ASSERT_TRUE(secretReal.ok() && keptReal.ok());

  for (const bool quiet : {false, true}) {
    std::vector<std::pair<std::string, std::string>> asked;
    const SourceCheck check = [&](const std::string& path,
                                  const std::string& finalPath) -> std::optional<SourceRefusal> {
      asked.emplace_back(path, finalPath);
      if (finalPath == secretReal->path) return SourceRefusal{.reason = "it is secret", .quiet = quiet};
      return std::nullopt;
    };
    const ts::CapturedLog log;
    ASSERT_TRUE(Impl(check).ZipFiles(archive_, files).ok());

    const auto got = ReadArchive(archive_);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    ASSERT_EQ(got->contents.entries.size(), 1u);
    EXPECT_EQ(got->contents.entries[0].name, "kept.txt");
    ASSERT_EQ(asked.size(), files.size());
    EXPECT_EQ(asked[0], std::make_pair(kept, keptReal->path));
    std::vector<std::string> wantLog;
    for (size_t i = 1; i < files.size(); ++i) {
      EXPECT_EQ(asked[i], std::make_pair(files[i], secretReal->path));
      if (!quiet) wantLog.push_back("File Error Source file " + files[i] + " left out: it is secret");
    }
    EXPECT_EQ(log.Messages("ERROR"), wantLog) << (quiet ? "quiet" : "loud");
  }
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here; the link case did not run";
}

}  // namespace
}  // namespace compress::gzip
