#include "common/gzip/deflater.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>

#include "common/test_support/raw_inflate.h"

namespace common::gzip {
namespace {

// The OS field zlib writes by itself on the system it was built for.
#ifdef _WIN32
constexpr int kZlibsOs = 10;
#else
constexpr int kZlibsOs = 3;
#endif

// The member's bytes inflated again, or the text of zlib's failure.
std::string Inflated(const std::string& member) {
  auto read =
      test_support::Inflate(std::span(reinterpret_cast<const unsigned char*>(member.data()), member.size()), 15 + 16);
  return read ? std::move(read->data) : read.error().Text();
}

TEST(GzipDeflater, ALevelZlibRefusesFailsToBeMade) {
  for (const int level : {-2, 10}) {
    const auto deflater = GzipDeflater::Make(level);
    ASSERT_FALSE(deflater.ok()) << level;
    EXPECT_EQ(deflater.error().Text(), "gzip: init: stream error") << level;
  }
}

// The stream stays where zlib set it up when its deflater moves, so a moved deflater
// writes a whole member; its OS field is the one asked for.
TEST(GzipDeflater, AMovedDeflaterWritesOneWholeMember) {
  for (const auto& [os, field] : {std::pair{OsField::kUnknown, 255}, std::pair{OsField::kZlibs, kZlibsOs}}) {
    auto made = GzipDeflater::Make(6, os);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    GzipDeflater first = std::move(*made);
    GzipDeflater deflater = std::move(first);
    std::string member;
    const Output out = [&member](std::string_view piece) {
      member += piece;
      return common::Ok();
    };
    ASSERT_TRUE(deflater.Write("setup log\n", out).ok());
    ASSERT_TRUE(deflater.Write(std::string(100000, 'x'), out).ok());
    ASSERT_TRUE(deflater.Finish(out).ok());
    ASSERT_GT(member.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(member[9]), field);
    const std::string back = Inflated(member);
    EXPECT_TRUE(back == "setup log\n" + std::string(100000, 'x')) << back.substr(0, 40) << " of " << back.size();
  }
}

TEST(GzipDeflater, TheOutputsFailureIsTheWritesFailure) {
  auto deflater = GzipDeflater::Make(6);
  ASSERT_TRUE(deflater.ok());
  const Output refuse = [](std::string_view) { return common::Status(common::Error("disk full")); };
  const common::Status written = deflater->Write("a", refuse);
  ASSERT_FALSE(written.ok()) << "the header goes out with the first data";
  EXPECT_EQ(written.error().Text(), "disk full");
}

}  // namespace
}  // namespace common::gzip
