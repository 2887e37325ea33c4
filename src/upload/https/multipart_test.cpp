#include "upload/https/multipart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace upload::https {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous temporary file holding `content`, positioned at its end as a writer
// leaves it, so the body must seek to the start itself.
File fileWith(const std::string& content) {
  File f(std::tmpfile());
  EXPECT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f.get());
  std::fflush(f.get());
  return f;
}

std::string readAll(MultipartFileBody& body, size_t chunk) {
  std::string out;
  std::string buf(chunk, '\0');
  for (;;) {
    auto n = body.Read(buf.data(), buf.size());
    EXPECT_TRUE(n.has_value()) << n.error().Text();
    if (!n || *n == 0) return out;
    out.append(buf.data(), *n);
  }
}

const std::string kBoundary = std::string(60, 'a');

TEST(MultipartFileBody, FramesOneFilePartByteForByte) {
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
    File f = fileWith(c.content);
    MultipartFileBody body(kBoundary, "uploadfile", c.fileName, f.get(), c.content.size());
    const std::string expected = "--" + kBoundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"uploadfile\"; filename=\"" +
                                 c.expectedFileName +
                                 "\"\r\n"
                                 "Content-Type: application/octet-stream\r\n"
                                 "\r\n" +
                                 c.content + "\r\n--" + kBoundary + "--\r\n";
    ASSERT_TRUE(!body.Rewind());
    EXPECT_EQ(readAll(body, 4096), expected) << c.fileName;
    EXPECT_EQ(body.Size(), expected.size()) << c.fileName;
    EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=" + kBoundary);
  }
}

TEST(MultipartFileBody, SameBytesWhateverTheChunkSizeAndAfterRewind) {
  std::string content;
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7 + i / 256);
  File f = fileWith(content);
  MultipartFileBody body(kBoundary, "uploadfile", "a.tar.gz", f.get(), content.size());
  const std::string whole = body.Head() + content + body.Tail();
  for (const size_t chunk : {1UL, 3UL, 97UL, 16384UL, 1UL << 20}) {
    ASSERT_TRUE(!body.Rewind());
    EXPECT_EQ(readAll(body, chunk), whole) << "chunk " << chunk;
  }
  // A resend that starts over in the middle of the file.
  ASSERT_TRUE(!body.Rewind());
  std::string part(body.Head().size() + 500, '\0');
  ASSERT_EQ(*body.Read(part.data(), part.size()), part.size());
  ASSERT_TRUE(!body.Rewind());
  EXPECT_EQ(readAll(body, 4096), whole);
}

TEST(MultipartFileBody, FileShorterThanAnnouncedFailsAndKeepsTheFailure) {
  File f = fileWith("short");
  MultipartFileBody body(kBoundary, "uploadfile", "a", f.get(), 50);
  ASSERT_TRUE(!body.Rewind());
  std::string buf(4096, '\0');
  auto n = body.Read(buf.data(), buf.size());
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, body.Head().size() + 5);
  auto again = body.Read(buf.data(), buf.size());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), "unexpected EOF");
  ASSERT_TRUE(body.Failure().has_value());
  EXPECT_EQ(body.Failure()->Text(), "unexpected EOF");
  EXPECT_TRUE(body.Rewind().has_value());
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
