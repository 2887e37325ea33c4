#include "upload/https/multipart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support/test_dir.h"
#include "platform/wide.h"

namespace upload::https {
namespace {

// Files for the bodies to read, in a scratch folder of the test's own.
class MultipartFileBodyTest : public ::testing::Test {
 protected:
  // A file holding `content`, open and positioned at its end as a writer leaves it, so
  // the body must seek to the start itself.
  platform::File fileWith(const std::string& content) {
    auto f =
        platform::File::Open(platform::Utf8(root_ / ("part" + std::to_string(files_++))), platform::Access::kReadWrite);
    EXPECT_TRUE(f.ok()) << f.error().Text();
    EXPECT_TRUE(f->Write(content).ok());
    return std::move(*f);
  }

  // Must stay declared before root_, which is bound to a path obtained from it.
  common::test_support::ScratchDir scratch_{"multipart"};
  const std::filesystem::path& root_ = scratch_.Root();
  int files_ = 0;
};

std::string readAll(MultipartFileBody& body, size_t chunk) {
  std::string out;
  std::string buf(chunk, '\0');
  for (;;) {
    auto n = body.Read(buf.data(), buf.size());
    EXPECT_TRUE(n.ok()) << n.error().Text();
    if (!n || *n == 0) return out;
    out.append(buf.data(), *n);
  }
}

const std::string kBoundary = std::string(60, 'a');

TEST_F(MultipartFileBodyTest, FramesOneFilePartByteForByte) {
  struct Case {
    std::string fileName;
    std::string content;
    std::string expectedFileName;
  };
  const Case cases[] = {
      {R"(C:\a\b.tar.gz)", "archive", R"(C:\\a\\b.tar.gz)"},
      {"/tmp/temp/AgentFile.tar.gz", std::string("\0\x1f\x8b\r\n--", 7), "/tmp/temp/AgentFile.tar.gz"},
      {R"(q"uote\"d)", "", R"(q\"uote\\\"d)"},
      {"", "x", ""},
  };
  for (const Case& c : cases) {
    platform::File f = fileWith(c.content);
    MultipartFileBody body(kBoundary, "uploadfile", c.fileName, f, c.content.size());
    const std::string expected = "--" + kBoundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"uploadfile\"; filename=\"" +
                                 c.expectedFileName +
                                 "\"\r\n"
                                 "Content-Type: application/octet-stream\r\n"
                                 "\r\n" +
                                 c.content + "\r\n--" + kBoundary + "--\r\n";
    ASSERT_TRUE(body.Rewind().ok());
    EXPECT_EQ(readAll(body, 4096), expected) << c.fileName;
    EXPECT_EQ(body.Size(), expected.size()) << c.fileName;
    EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=" + kBoundary);
  }
}

TEST_F(MultipartFileBodyTest, SameBytesWhateverTheChunkSizeAndAfterRewind) {
  std::string content;
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7 + i / 256);
  platform::File f = fileWith(content);
  MultipartFileBody body(kBoundary, "uploadfile", "a.tar.gz", f, content.size());
  const std::string whole = body.Head() + content + body.Tail();
  for (const size_t chunk : {1UL, 3UL, 97UL, 16384UL, 1UL << 20}) {
    ASSERT_TRUE(body.Rewind().ok());
    EXPECT_EQ(readAll(body, chunk), whole) << "chunk " << chunk;
  }
  // A resend that starts over in the middle of the file.
  ASSERT_TRUE(body.Rewind().ok());
  std::string part(body.Head().size() + 500, '\0');
  ASSERT_EQ(*body.Read(part.data(), part.size()), part.size());
  ASSERT_TRUE(body.Rewind().ok());
  EXPECT_EQ(readAll(body, 4096), whole);
}

TEST_F(MultipartFileBodyTest, FileShorterThanAnnouncedFailsAndKeepsTheFailure) {
  platform::File f = fileWith("short");
  MultipartFileBody body(kBoundary, "uploadfile", "a", f, 50);
  ASSERT_TRUE(body.Rewind().ok());
  std::string buf(4096, '\0');
  auto n = body.Read(buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, body.Head().size() + 5);
  auto again = body.Read(buf.data(), buf.size());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), "unexpected EOF");
  ASSERT_FALSE(body.Failure().ok());
  EXPECT_EQ(body.Failure().error().Text(), "unexpected EOF");
  EXPECT_FALSE(body.Rewind().ok());
}

TEST(NewBoundary, SixtyLowerCaseHexDigitsFreshEachTime) {
  auto a = NewBoundary();
  auto b = NewBoundary();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 60U);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace upload::https
