#include "compress/gzip/background_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace compress::gzip {
namespace {

// Keeps what reaches it; fails every write from the failAt-th on (counting from 1).
class RecordingSink : public Sink {
 public:
  explicit RecordingSink(int failAt = 0) : failAt_(failAt) {}
  common::Status Write(std::string_view data) override {
    ++writes;
    if (failAt_ > 0 && writes >= failAt_) return common::Error("write archive: no space left on device");
    got.append(data);
    return common::Ok();
  }
  std::string got;
  int writes = 0;

 private:
  int failAt_;
};

std::string Bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i * 31 % 251);
  return s;
}

// Whatever the sizes of the writes and of the blocks, the next sink gets every byte, in
// order, once Close returns.
TEST(BackgroundSink, EveryByteArrivesInOrder) {
  struct Case {
    size_t total;
    size_t writeSize;
    size_t blockSize;
    size_t maxWaiting;
  };
  const Case cases[] = {
      {0, 1, 16, 1},            // nothing written
      {10, 3, 16, 1},           // less than a block: only Close hands it over
      {64, 16, 16, 1},          // exactly whole blocks
      {1000, 7, 16, 2},         // writes that straddle blocks
      {1000, 100, 16, 4},       // one write over several blocks
      {300000, 512, 65536, 4},  // the archive's own sizes
  };
  for (const Case& c : cases) {
    const std::string data = Bytes(c.total);
    RecordingSink next;
    {
      BackgroundSink sink(next, c.blockSize, c.maxWaiting);
      for (size_t at = 0; at < data.size(); at += c.writeSize) {
        ASSERT_TRUE(sink.Write(std::string_view(data).substr(at, c.writeSize)).ok());
      }
      ASSERT_TRUE(sink.Close().ok());
      EXPECT_TRUE(sink.Close().ok()) << "a second Close";
      EXPECT_EQ(next.got.size(), data.size()) << c.total << "/" << c.writeSize;
      EXPECT_TRUE(next.got == data) << c.total << "/" << c.writeSize;
      EXPECT_EQ(sink.Write("late"), common::Error("write after close"));
    }
  }
}

// The next sink's first failure comes back from a later Write or from Close, and
// nothing more reaches it.
TEST(BackgroundSink, TheFirstFailureSticks) {
  RecordingSink next(2);
  BackgroundSink sink(next, 8, 1);
  common::Status seen = common::Ok();
  for (int i = 0; i < 100 && seen.ok(); ++i) seen = sink.Write("12345678");
  const common::Status closed = sink.Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().Text(), "write archive: no space left on device");
  if (!seen.ok()) {
    EXPECT_EQ(seen.error().Text(), closed.error().Text());
  }
  EXPECT_EQ(next.got, "12345678") << "only the block before the failure was kept";
  EXPECT_EQ(next.writes, 2) << "a block reached the sink after its failure";
}

// A sink dropped without Close ends its thread and still delivers what was handed over.
TEST(BackgroundSink, GoingOutOfScopeCloses) {
  RecordingSink next;
  {
    BackgroundSink sink(next, 4, 1);
    ASSERT_TRUE(sink.Write("abcdefghij").ok());
  }
  EXPECT_EQ(next.got, "abcdefghij");
}

}  // namespace
}  // namespace compress::gzip
