#include "compress/gzip/gzip.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/test_support/test_dir.h"

namespace compress::gzip {
namespace {

namespace fs = std::filesystem;

// Reads an archive with Python's own gzip and tarfile modules and prints, as JSON, the
// raw tar stream's facts and every member as tarfile sees it.
constexpr const char* kReader = R"PY(
import gzip, json, sys, tarfile
raw = open(sys.argv[1], "rb").read()
if raw[:2] == b"\x1f\x8b":
    raw = gzip.decompress(raw)
members = []
truncated = False
t = tarfile.open(sys.argv[1], "r:*")
while True:
    try:
        m = t.next()
    except tarfile.ReadError:
        truncated = True
        break
    if m is None:
        break
    try:
        data = t.extractfile(m).read().decode("latin-1")
    except tarfile.ReadError:
        data = None
    members.append({"name": m.name, "size": m.size, "mode": m.mode, "mtime": m.mtime,
                    "type": m.type.decode(), "pax": m.pax_headers, "data": data})
print(json.dumps({"length": len(raw), "truncated": truncated, "endsWithZeroBlocks": raw[-1024:] == bytes(1024),
                  "firstName": raw[:100].rstrip(b"\0").decode("latin-1"),
                  "firstType": raw[156:157].decode("latin-1"), "members": members}))
)PY";

nlohmann::json ReadArchive(const fs::path& archive) {
  const fs::path script = archive.parent_path() / "reader.py";
  std::ofstream(script) << kReader;
  const std::string cmd = "python3 " + script.string() + " " + archive.string();
  FILE* pipe = ::popen(cmd.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << out;
  return nlohmann::json::parse(out, nullptr, false);
}

class ZipFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = common::test_support::TestDir("zipfiles");
    fs::create_directories(dir_ / "temp");
    archive_ = (dir_ / "temp" / "AgentFile.tar.gz").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Make(const std::string& rel, const std::string& content, mode_t mode = 0644,
                   time_t sec = 1700000000, long nsec = 0) {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p.string();
  }

  fs::path dir_;
  std::string archive_;
};

TEST_F(ZipFilesTest, WritesEveryFileByBaseNameWithItsFacts) {
  const std::string longName(101, 'n');
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "2024-01-01 INFO line " + std::to_string(i) + "\n";
  const std::vector<std::string> files = {
      Make("logs/a.log", "first a", 0666, 1700000000, 600'000'000),
      Make("other/a.log", "second a", 0444, 1700000000, 400'000'000),
      Make("empty.txt", ""),
      Make(longName, "long"),
      Make("big.log", big),
      Make("na\u00efve.log", "utf-8 name"),
  };
  ASSERT_EQ(Impl().ZipFiles(archive_, files), std::nullopt);

  const nlohmann::json got = ReadArchive(archive_);
  ASSERT_FALSE(got.is_discarded());
  struct Want {
    std::string name;
    std::string data;
    int mode;
    int mtime;
  };
  const Want want[] = {
      {"a.log", "first a", 0666, 1700000001},
      {"a.log", "second a", 0444, 1700000000},
      {"empty.txt", "", 0644, 1700000000},
      {longName, "long", 0644, 1700000000},
      {"big.log", big, 0644, 1700000000},
      {"na\u00efve.log", "utf-8 name", 0644, 1700000000},
  };
  const auto& members = got["members"];
  ASSERT_EQ(members.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(members[i]["name"], want[i].name) << i;
    EXPECT_EQ(members[i]["data"], want[i].data) << i;
    EXPECT_EQ(members[i]["size"], want[i].data.size()) << i;
    EXPECT_EQ(members[i]["mode"], want[i].mode) << i;
    EXPECT_EQ(members[i]["mtime"], want[i].mtime) << i;
    EXPECT_EQ(members[i]["type"], "0") << i;
  }
  EXPECT_EQ(members[3]["pax"], (nlohmann::json{{"path", longName}}));
  EXPECT_EQ(members[0]["pax"], nlohmann::json::object());
  EXPECT_TRUE(got["endsWithZeroBlocks"]);
  // header, 7 bytes padded, header, padded, empty header, pax header + records + header + data, ...
  EXPECT_EQ(got["length"].get<size_t>() % 512, 0u);

  std::ifstream in(archive_, std::ios::binary);
  std::string head(10, '\0');
  in.read(head.data(), 10);
  EXPECT_EQ(head, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
}

TEST_F(ZipFilesTest, TruncatesAnEarlierArchive) {
  std::ofstream(archive_) << std::string(100000, 'x');
  ASSERT_EQ(Impl().ZipFiles(archive_, {Make("one.txt", "1")}), std::nullopt);
  const nlohmann::json got = ReadArchive(archive_);
  ASSERT_EQ(got["members"].size(), 1u);
  EXPECT_EQ(got["members"][0]["name"], "one.txt");
}

TEST_F(ZipFilesTest, FailedFileLeavesAValidArchiveOfTheEarlierEntries) {
  const std::string first = Make("first.txt", "complete");
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string folder = (dir_ / "logs").string();
  fs::create_directories(folder);
  struct Case {
    std::string failing;
    std::string error;
    int members;
  };
  const Case cases[] = {
      {missing, "open " + missing + ": No such file or directory", 1},
      // A folder opens and reports its flag (GNU header), then cannot be read.
      {folder, "read " + folder + ": Is a directory", 2},
  };
  for (const auto& c : cases) {
    const auto err = Impl().ZipFiles(archive_, {first, c.failing, Make("third.txt", "never")});
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Text(), c.error);
    const nlohmann::json got = ReadArchive(archive_);
    ASSERT_EQ(got["members"].size(), static_cast<size_t>(c.members)) << c.failing;
    EXPECT_EQ(got["members"][0]["data"], "complete");
    EXPECT_EQ(got["endsWithZeroBlocks"], c.members == 1) << c.failing;
    EXPECT_EQ(got["truncated"], c.members == 2) << c.failing;
  }
  // The folder's entry came with its flag in a base-256 mode field.
  const nlohmann::json got = ReadArchive(archive_);
  EXPECT_EQ(got["members"][1]["mode"].get<int64_t>() & ~int64_t{07777}, int64_t{1} << 31);
  EXPECT_EQ(got["members"][1]["name"], "logs");
}

TEST_F(ZipFilesTest, FilesThatChangeSizeWhileReadFail) {
  // /proc and /sys report sizes that differ from what a read returns: a status file
  // says 0 bytes and yields more, a sysfs attribute says 4096 and yields a few.
  const std::string grew = "/proc/self/status";
  const std::string shrank = "/sys/kernel/uevent_seqnum";
  if (!fs::exists(shrank)) GTEST_SKIP() << "no sysfs";
  struct Case {
    std::vector<std::string> files;
    std::string errorPrefix;
  };
  const Case cases[] = {
      {{grew}, "tar: write too long"},
      {{shrank}, "tar: missed writing "},
      {{shrank, Make("after.txt", "x")}, "tar: missed writing "},
  };
  for (const auto& c : cases) {
    const auto err = Impl().ZipFiles(archive_, c.files);
    ASSERT_TRUE(err.has_value()) << c.files[0];
    EXPECT_EQ(err->Text().substr(0, c.errorPrefix.size()), c.errorPrefix) << err->Text();
  }
}

TEST_F(ZipFilesTest, FailuresOfTheArchiveFileFail) {
  const std::string small = Make("small.txt", "abc");
  struct Case {
    std::string archive;
    std::string error;
  };
  const Case cases[] = {
      {(dir_ / "nowhere" / "a.tar.gz").string(),
       "open " + (dir_ / "nowhere" / "a.tar.gz").string() + ": No such file or directory"},
      // The whole stream fits zlib's buffers, so the full disk shows only while closing.
      {"/dev/full", "write /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    const auto err = Impl().ZipFiles(c.archive, {small});
    ASSERT_TRUE(err.has_value()) << c.archive;
    EXPECT_EQ(err->Text(), c.error);
  }
}

}  // namespace
}  // namespace compress::gzip
