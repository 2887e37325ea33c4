#include "platform/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(FileErrors, WindowsCodes) {
  struct Case {
    uint32_t code;
    bool not_exist;
    bool denied;
  };
  const Case cases[] = {
      {2, true, false}, {3, true, false}, {53, true, false}, {5, false, true},
      {0, false, false}, {1, false, false}, {32, false, false}, {67, false, false}, {1314, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNotExistWindowsCode(c.code), c.not_exist) << c.code;
    EXPECT_EQ(IsAccessDeniedWindowsCode(c.code), c.denied) << c.code;
  }
}

TEST(FileErrors, PosixCodes) {
  struct Case {
    int code;
    bool not_exist;
    bool denied;
  };
  const Case cases[] = {
      {ENOENT, true, false}, {ENOTDIR, true, false}, {EACCES, false, true}, {EPERM, false, true},
      {0, false, false},     {EISDIR, false, false}, {EIO, false, false},   {EEXIST, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNotExistPosixCode(c.code), c.not_exist) << c.code;
    EXPECT_EQ(IsAccessDeniedPosixCode(c.code), c.denied) << c.code;
  }
}

TEST(FileErrors, PathErrorKeepsItsCodeAndReadsLikeASentence) {
  const common::Error err = NewPathError("open", "/no/such", ENOENT);
  EXPECT_EQ(err.Text(), "open /no/such: no such file or directory");
  EXPECT_EQ(SystemCode(err), ENOENT);
  EXPECT_TRUE(IsNotExist(err));
  EXPECT_FALSE(IsPermission(err));
  std::string shown;
  err.Format(shown, {'v', true});
  EXPECT_EQ(shown, err.Text());
  EXPECT_FALSE(SystemCode(common::Error("open /no/such: no such file or directory")).has_value());
  EXPECT_FALSE(IsNotExist(common::Error("open /no/such: no such file or directory")));
}

TEST(FileErrors, ReadWholeFileReportsTheFailingCall) {
  const auto missing = ReadWholeFile("/nonexistent-dir-for-test/file");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error()));
  const auto dir = ReadWholeFile("/");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().Text(), "read /: is a directory");
  EXPECT_FALSE(IsNotExist(dir.error()) || IsPermission(dir.error()));
}

}  // namespace
}  // namespace platform
