#include "compress/gzip/gzip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/test_support/tar_reader.h"

namespace compress::gzip {
namespace {

namespace ts = common::test_support;

struct StringSink : Sink {
  std::string bytes;
  int writes = 0;
  int failAt = -1;  // the write that fails, counted from 0
  common::Status Write(std::string_view data) override {
    if (writes++ == failAt) return common::Error("disk full");
    bytes.append(data);
    return common::Ok();
  }
};

// Log lines: what the archive mostly holds, compressed by matches and Huffman codes.
std::string LogText(std::size_t size, unsigned seed) {
  std::mt19937 rnd(seed);
  const char* words[] = {"upload", "request", "task", "archive", "chunk", "retry", "timeout", "agent", "ok"};
  std::string out;
  while (out.size() < size) {
    out += "2026/12/" + std::to_string(rnd() % 28 + 1) + " " + std::to_string(rnd() % 1000000) + " tx-" +
           std::to_string(rnd() % 1000);
    for (unsigned i = rnd() % 8 + 2; i > 0; --i) out += std::string(" ") + words[rnd() % 9];
    out += '\n';
  }
  out.resize(size);
  return out;
}

// Bytes that do not compress: libdeflate stores them in stored blocks.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rnd(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rnd());
  return out;
}

std::string Write(const std::string& input, int level, std::size_t blockSize, std::size_t piece) {
  StringSink sink;
  GzipWriter gzip(sink, level, blockSize);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    EXPECT_TRUE(gzip.Write(std::string_view(input).substr(at, piece)).ok());
  }
  EXPECT_TRUE(gzip.Close().ok());
  return sink.bytes;
}

// Every block size joins into one member that reads back whole, with the header the
// archive's readers expect, whatever the data: empty, one byte, text, bytes that do
// not compress, both mixed; whole blocks written at once or in pieces that straddle
// them.
TEST(GzipWriterTest, EveryBlockSizeReadsBackAsOneMember) {
  const std::string text = LogText(300'000, 1);
  const std::string noise = RandomBytes(300'000, 2);
  // A run of one byte: matches of the longest length, 258.
  const std::string mixed =
      LogText(100'000, 3) + RandomBytes(70'000, 4) + std::string(20'000, '-') + LogText(90'000, 5);
  struct Case {
    const char* name;
    const std::string& input;
    std::size_t blockSize;
    std::size_t piece;
  };
  const std::string empty;
  const std::string one = "x";
  const std::string small = LogText(2000, 6);
  const Case cases[] = {
      {"empty", empty, GzipWriter::kBlockSize, 1},
      {"empty, one-byte blocks", empty, 1, 1},
      {"one byte", one, GzipWriter::kBlockSize, 1},
      {"one byte, one-byte blocks", one, 1, 1},
      {"one-byte blocks", small, 1, 7},
      {"blocks of 7", small, 7, 100},
      {"blocks of 512, written whole", small, 512, 512},
      {"text, 64 KiB + 1 blocks", text, 65537, 4096},
      {"text, blocks written whole and more", text, 65536, 65536 * 2 + 3},
      {"text, one block", text, GzipWriter::kBlockSize, 65536},
      {"text, exactly one block", text, text.size(), text.size()},
      {"noise, 64 KiB blocks", noise, 65536, 10000},
      {"noise, one block", noise, GzipWriter::kBlockSize, 300'000},
      {"mixed, 100 000-byte blocks", mixed, 100'000, 33333},
  };
  for (const Case& c : cases) {
    for (const int level : {0, 1, kDefaultLevel, 12}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      const std::string member = Write(c.input, level, c.blockSize, c.piece);
      const auto read = ts::Gunzip(member);
      ASSERT_TRUE(read) << read.error().Text();
      EXPECT_EQ(read->data, c.input);
      EXPECT_EQ(read->header.mtime, 0);
      EXPECT_EQ(read->header.xfl, 0);
      EXPECT_EQ(read->header.os, 255);
      EXPECT_FALSE(read->header.hasName || read->header.hasComment || read->header.hasExtra);
    }
  }
}

// Blocks are compressed without the data before them; large blocks keep the cost of
// that small. The default block size stays within 3% of one block for the whole input.
TEST(GzipWriterTest, TheDefaultBlockSizeCostsLittleSize) {
  const std::string text = LogText(12 << 20, 7);
  const std::size_t whole = Write(text, kDefaultLevel, text.size(), 1 << 20).size();
  const std::size_t blocks = Write(text, kDefaultLevel, GzipWriter::kBlockSize, 1 << 20).size();
  EXPECT_LT(static_cast<double>(blocks), 1.03 * static_cast<double>(whole));
}

TEST(GzipWriterTest, TheFirstFailureSticks) {
  const std::string text = LogText(5000, 8);
  // The header, the first block (written with the second, the last), the last, the
  // trailer.
  for (const int failAt : {0, 1, 2, 3}) {
    SCOPED_TRACE(failAt);
    StringSink sink;
    sink.failAt = failAt;
    GzipWriter gzip(sink, kDefaultLevel, 4000);
    common::Status result = gzip.Write(text);
    if (result.ok()) result = gzip.Close();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().Text(), "disk full");
    EXPECT_EQ(gzip.Write("more"), result);
    EXPECT_EQ(gzip.Close(), result);
  }
}

TEST(GzipWriterTest, WriteAfterCloseFails) {
  StringSink sink;
  GzipWriter gzip(sink);
  ASSERT_TRUE(gzip.Close().ok());
  const std::string member = sink.bytes;
  const auto err = gzip.Write("late");
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "gzip: write after close");
  EXPECT_EQ(sink.bytes, member);
  const auto read = ts::Gunzip(member);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->data, "");
}

}  // namespace
}  // namespace compress::gzip
