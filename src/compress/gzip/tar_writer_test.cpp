#include "compress/gzip/tar_writer.h"

#include <gtest/gtest.h>

#include "common/test_support/tar_reader.h"

namespace compress::gzip {
namespace {

struct StringSink : Sink {
  common::Status Write(std::string_view data) override {
    if (failAfter && bytes.size() + data.size() > *failAfter) return common::Error("disk full");
    bytes += data;
    return common::Ok();
  }
  std::string bytes;
  std::optional<size_t> failAfter;
};

std::string Field(const std::string& bytes, size_t block, size_t offset, size_t width) {
  return bytes.substr(block * 512 + offset, width);
}

TEST(TarWriterTest, FallsBackToPaxAndGnuForms) {
  StringSink sink;
  TarWriter tar(sink);
  const std::string longName(120, 'g');
  const int64_t folderMode = (int64_t{1} << 31) | 0755;
  ASSERT_TRUE(tar.WriteHeader({longName, 3, folderMode, 1700000000}).ok());
  ASSERT_TRUE(tar.Write("abc").ok());
  ASSERT_TRUE(tar.WriteHeader({"b\xc3\xa9.log", 2, 0644, -1}).ok());
  ASSERT_TRUE(tar.Write("xy").ok());
  ASSERT_TRUE(tar.Close().ok());

  // GNU long name entry, its name block, then the header with a base-256 mode.
  EXPECT_EQ(Field(sink.bytes, 0, 0, 14), std::string("././@LongLink\0", 14));
  EXPECT_EQ(Field(sink.bytes, 0, 156, 1), "L");
  EXPECT_EQ(Field(sink.bytes, 2, 100, 8), std::string("\x80\0\0\0\x80\0\x01\xed", 8));
  EXPECT_EQ(Field(sink.bytes, 2, 257, 8), std::string("ustar  \0", 8));
  // pax header named after the ASCII part of the name, records in key order.
  EXPECT_EQ(Field(sink.bytes, 4, 0, 19), std::string("PaxHeaders.0/b.log\0", 19));
  EXPECT_EQ(Field(sink.bytes, 4, 156, 1), "x");
  EXPECT_EQ(Field(sink.bytes, 5, 0, 29), std::string("12 mtime=-1\n16 path=b\xc3\xa9.log\n\0", 29));
  EXPECT_EQ(Field(sink.bytes, 6, 0, 6), std::string("b.log\0", 6));
  EXPECT_EQ(Field(sink.bytes, 6, 136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(Field(sink.bytes, 6, 257, 8), std::string("ustar\0"
                                                      "00",
                                                      8));

  // Read back as an unpacking tool sees it.
  const auto got = common::test_support::ReadTar(sink.bytes);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  struct Want {
    std::string name;
    int64_t mode;
    int64_t mtime;
    std::string data;
  };
  const Want want[] = {
      {longName, folderMode, 1700000000, "abc"},
      {"b\xc3\xa9.log", 0644, -1, "xy"},
  };
  ASSERT_EQ(got->entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& e = got->entries[i];
    EXPECT_EQ(e.name, want[i].name) << i;
    EXPECT_EQ(e.mode, want[i].mode) << i;
    EXPECT_EQ(e.mtime, want[i].mtime) << i;
    EXPECT_EQ(e.size, static_cast<int64_t>(want[i].data.size())) << i;
    EXPECT_EQ(e.data, want[i].data) << i;
  }
  EXPECT_EQ(got->entries[1].pax, (std::map<std::string, std::string>{{"mtime", "-1"}, {"path", "b\xc3\xa9.log"}}));
  EXPECT_TRUE(got->endsWithZeroBlocks);
  EXPECT_FALSE(got->truncated);
}

TEST(TarWriterTest, SizeBeyondElevenOctalDigitsGoesIntoPax) {
  StringSink sink;
  TarWriter tar(sink);
  ASSERT_TRUE(tar.WriteHeader({"huge.bin", int64_t{1} << 33, 0644, 1700000000}).ok());
  EXPECT_EQ(Field(sink.bytes, 1, 0, 19), "19 size=8589934592\n");
  EXPECT_EQ(Field(sink.bytes, 2, 0, 9), std::string("huge.bin\0", 9));
  EXPECT_EQ(Field(sink.bytes, 2, 124, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(Field(sink.bytes, 2, 136, 12), std::string("14524770400\0", 12));
}

TEST(TarWriterTest, EntrySizeIsEnforced) {
  struct Case {
    int64_t size;
    std::string data;
    common::Status write;
    common::Status close;
    size_t written;  // tar bytes after Close
  };
  const Case cases[] = {
      {3, "abcd", common::Error(std::string(kWriteTooLong)), common::Ok(), 512 * 4},
      {10, "abcd", common::Ok(), common::Error("tar: missed writing 6 bytes"), 512 + 4},
      {0, "", common::Ok(), common::Ok(), 512 * 3},
  };
  for (const auto& c : cases) {
    StringSink sink;
    TarWriter tar(sink);
    ASSERT_TRUE(tar.WriteHeader({"f", c.size, 0644, 0}).ok());
    EXPECT_EQ(tar.Write(c.data), c.write) << c.size;
    EXPECT_EQ(tar.Close(), c.close) << c.size;
    EXPECT_EQ(sink.bytes.size(), c.written) << c.size;
  }
  StringSink sink;
  TarWriter tar(sink);
  ASSERT_TRUE(tar.WriteHeader({"short", 5, 0644, 0}).ok());
  EXPECT_EQ(tar.WriteHeader({"next", 0, 0644, 0}), common::Error("tar: missed writing 5 bytes"));
}

TEST(TarWriterTest, SinkFailureSticks) {
  StringSink sink;
  sink.failAfter = 600;
  TarWriter tar(sink);
  ASSERT_TRUE(tar.WriteHeader({"f", 200, 0644, 0}).ok());
  EXPECT_EQ(tar.Write(std::string(200, 'x')), common::Error("disk full"));
  sink.failAfter.reset();
  EXPECT_EQ(tar.Close(), common::Error("disk full"));
  EXPECT_EQ(sink.bytes.size(), 512u);
}

}  // namespace
}  // namespace compress::gzip
