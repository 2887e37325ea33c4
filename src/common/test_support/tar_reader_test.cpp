/*
 * Checks Gunzip and ReadTar on input built in memory. GzipOf compresses through GzipWriter into a
 * StringSink, while Block and Padded lay out tar headers and data by hand. Damage has to make a
 * read fail, whereas a tar stream that merely stops early still reads, with truncated set.
 */
#include "common/test_support/tar_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "compress/gzip/gzip_writer.h"

namespace common::test_support {
namespace {

// The archive tests trust this reader to notice broken archives, so it is checked here
// against archives made by hand and against damaged ones.

struct StringSink : compress::gzip::Sink {
  common::Status Write(std::string_view data) override {
    bytes += data;
    return common::Ok();
  }
  std::string bytes;
};

std::string GzipOf(std::string_view data) {
  StringSink sink;
  compress::gzip::GzipWriter gzip(sink);
  EXPECT_TRUE(gzip.Write(data).ok());
  EXPECT_TRUE(gzip.Close().ok());
  return sink.bytes;
}

// One header block; numeric fields are given as their raw bytes.
std::string Block(std::string_view name, char type, std::string_view size, std::string_view mtime = "00000000000") {
  // Each replacement must be as long as what it overwrites, or the block stops being 512 bytes.
  // Eleven-digit numbers leave a closing NUL; a base-256 value fills all 12 bytes.
  std::string b(512, '\0');
  b.replace(0, name.size(), name);
  b.replace(100, 7, "0000644");
  b.replace(124, size.size(), size);
  b.replace(136, mtime.size(), mtime);
  b[156] = type;
  b.replace(257, 6, std::string("ustar\0", 6));
  b.replace(263, 2, "00");
  unsigned sum = 0;
  // The checksum counts its own eight bytes as spaces, so it can be summed before it is stored.
  for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  b.replace(148, 7, std::string(field, 6) + '\0');
  return b;
}

std::string Padded(std::string data) {
  // Rounds up to whole blocks: 42 bytes become 512, while 0 and 512 stay.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

TEST(TarReaderTest, GunzipRefusesDamagedMembers) {
  const std::string good = GzipOf("hello, archive");
  const auto read = Gunzip(good);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->data, "hello, archive");

  std::string badCrc = good;
  // A gzip member ends in a four-byte CRC-32 and a four-byte length, so this damages the CRC
  // alone.
  badCrc[badCrc.size() - 8] ^= 1;
  std::string badMagic = good;
  badMagic[0] = 'x';
  const std::string cases[] = {badCrc, badMagic, good.substr(0, good.size() - 4), good + "x", ""};
  for (const std::string& c : cases) EXPECT_FALSE(Gunzip(c).ok()) << c.size();
}

TEST(TarReaderTest, ReadsPaxGnuAndBase256Fields) {
  // A record's length counts its own digits and the newline: 24 + 18 = 42 bytes, octal 52 in the
  // header.
  const std::string pax = "24 mtime=-1700000000.25\n18 path=long/name\n";
  const std::string longName = "gnu-long-name";
  const std::string base256Mtime("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe", 12);
  const std::string tar = Block("PaxHeaders.0/x", 'x', "00000000052") + Padded(pax) + Block("x", '0', "00000000002") +
                          Padded("ab") + Block("././@LongLink", 'L', "00000000016") + Padded(longName + '\0') +
                          Block("cut", '0', "00000000000", base256Mtime) + std::string(1024, '\0');
  const auto got = ReadTar(tar);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->entries.size(), 2u);
  EXPECT_EQ(got->entries[0].name, "long/name");
  // Seconds round down so that the nanoseconds stay positive: -1700000001 + 0.75 = -1700000000.25.
  EXPECT_EQ(got->entries[0].mtime, -1700000001);
  EXPECT_EQ(got->entries[0].mtimeNanos, 750'000'000);
  EXPECT_EQ(got->entries[0].data, "ab");
  EXPECT_EQ(got->entries[1].name, longName);
  // In two's complement, all ones but the lowest bit is -2.
  EXPECT_EQ(got->entries[1].mtime, -2);
  EXPECT_TRUE(got->entries[1].pax.empty());
  EXPECT_TRUE(got->endsWithZeroBlocks);
  EXPECT_FALSE(got->truncated);
}

TEST(TarReaderTest, NoticesDamageAndShortStreams) {
  const std::string entry = Block("a", '0', "00000001000") + Padded(std::string(512, 'a'));
  std::string badSum = entry;
  badSum[0] = 'b';
  EXPECT_FALSE(ReadTar(badSum).ok());
  // Block sums the bad digit too, so the checksum holds and only the size is wrong.
  EXPECT_FALSE(ReadTar(Block("a", '0', "0000000x000")).ok());

  struct Case {
    std::string tar;
    size_t entries;
    bool complete;  // the last entry's data is all there
  };
  // 700 bytes hold the header and 188 of 512 data bytes; 300 end inside the header, so no entry
  // appears.
  const Case cases[] = {
      {entry.substr(0, 700), 1, false},
      {entry.substr(0, 300), 0, false},
      {entry + entry.substr(0, 512), 2, false},
  };
  for (const auto& c : cases) {
    const auto got = ReadTar(c.tar);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_TRUE(got->truncated) << c.tar.size();
    ASSERT_EQ(got->entries.size(), c.entries) << c.tar.size();
    if (c.entries > 0) {
      EXPECT_EQ(got->entries.back().data.has_value(), c.complete) << c.tar.size();
    }
    EXPECT_FALSE(got->endsWithZeroBlocks);
  }
}

}  // namespace
}  // namespace common::test_support
