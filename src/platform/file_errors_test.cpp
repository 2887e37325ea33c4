/*
 * Checks that system errors are classified by their code, that their texts follow the host's
 * wording, and that reading a whole file fails with the right error. The code tables for Windows
 * and POSIX are plain functions, so both are tested on every host. Where a test needs a real host
 * code, it provokes a failure with ReadWholeFile and takes the code out with SystemCode, which
 * keeps the expectations free of numbers that differ between systems. Tests of one system's
 * wording skip themselves on the other.
 */
#include "platform/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "common/test_support/test_dir.h"
#include "platform/test_support/special_files.h"
#include "platform/wide.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {
namespace {

TEST(FileErrors, WindowsCodes) {
  struct Case {
    uint32_t code;
    bool not_exist;
    bool denied;
  };
  // The rows with two false values matter as much as the others: they catch a classification that
  // grows too wide. Code 0, success, belongs to neither class.
  const Case cases[] = {
      {2, true, false},  {3, true, false},   {53, true, false},  {5, false, true},     {0, false, false},
      {1, false, false}, {32, false, false}, {67, false, false}, {1314, false, false},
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
  // EISDIR must stay in neither class, since it is what reading a folder gives on POSIX.
  const Case cases[] = {
      {ENOENT, true, false}, {ENOTDIR, true, false}, {EACCES, false, true}, {EPERM, false, true},
      {0, false, false},     {EISDIR, false, false}, {EIO, false, false},   {EEXIST, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNotExistPosixCode(c.code), c.not_exist) << c.code;
    EXPECT_EQ(IsAccessDeniedPosixCode(c.code), c.denied) << c.code;
  }
}

TEST(FileErrors, PathErrorKeepsItsCode) {
  // A real failure supplies the host's own code for a missing path, so the checks below hold on
  // Windows and POSIX alike.
  const auto missing = ReadWholeFile("/nonexistent-dir-for-test/file");
  ASSERT_FALSE(missing.ok());
  const std::optional<int> code = SystemCode(missing.error());
  ASSERT_TRUE(code.has_value());

  const common::Error err = NewPathError("open", "/no/such", *code);
  EXPECT_EQ(err.Text(), "open /no/such: " + SystemMessage(*code));
  EXPECT_EQ(SystemCode(err), code);
  EXPECT_TRUE(IsNotExist(err));
  EXPECT_FALSE(IsPermission(err));
  std::string shown;
  // The detail keeps a separate copy of the text, so formatting with the v verb has to show the
  // same words as Text.
  err.Format(shown, {'v', true});
  EXPECT_EQ(shown, err.Text());

  // The same words without a detail: the classification must rest on the stored code and never on
  // the wording.
  const common::Error plain("open /no/such: " + SystemMessage(*code));
  EXPECT_FALSE(SystemCode(plain).has_value());
  EXPECT_FALSE(IsNotExist(plain));

  const common::Error bare = NewSystemError("getwd", *code);
  EXPECT_EQ(bare.Text(), "getwd: " + SystemMessage(*code));
  EXPECT_TRUE(IsNotExist(bare));
  // An empty operation leaves out the separator too, so the text does not start with a colon.
  EXPECT_EQ(NewSystemError("", *code).Text(), SystemMessage(*code));
}

TEST(FileErrors, PosixMessagesReadInsideASentence) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX error numbers";
#else
  EXPECT_EQ(SystemMessage(ENOENT), "no such file or directory");
  EXPECT_EQ(NewPathError("open", "/no/such", ENOENT).Text(), "open /no/such: no such file or directory");
  EXPECT_EQ(SystemMessage(EACCES), "permission denied");
#endif
}

// The system's own text, as FormatMessageW gives it, with only its line end removed;
// its closing period stays.
TEST(FileErrors, WindowsMessagesAreTheSystemsOwn) {
#ifdef _WIN32
  for (const DWORD code : {2u, 3u, 5u, 32u, 53u, 183u}) {
    wchar_t* buffer = nullptr;
    // Asks for US English, the language SystemMessage tries first, so that both texts come from
    // the same table.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    ASSERT_GT(n, 0u) << code;
    const std::string system = Narrow(std::wstring_view(buffer, n));
    // FORMAT_MESSAGE_ALLOCATE_BUFFER leaves the buffer to the caller to free; system already holds
    // its own converted copy.
    LocalFree(buffer);
    const std::string text = SystemMessage(static_cast<int>(code));
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_TRUE(system.starts_with(text)) << code << ": " << text;
    // Whatever SystemMessage cut off may only be line ends and spaces. npos also covers the case
    // where nothing was cut; a lost period or word would be found here.
    EXPECT_EQ(system.substr(text.size()).find_first_not_of("\r\n "), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), '\n');
  }
  // A code without a message takes the fallback, which prints the number in decimal: "system error
  // 536936432".
  EXPECT_EQ(SystemMessage(0x2000FFF0), "system error " + std::to_string(0x2000FFF0));
#else
  GTEST_SKIP() << "Windows system messages";
#endif
}

TEST(FileErrors, ReadWholeFileReportsTheFailingCall) {
  const auto missing = ReadWholeFile("/nonexistent-dir-for-test/file");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  const std::optional<int> missingCode = SystemCode(missing.error());
  ASSERT_TRUE(missingCode.has_value());
  EXPECT_EQ(missing.error().Text(), "open /nonexistent-dir-for-test/file: " + SystemMessage(*missingCode));

  // A folder opens and fails on reading, neither missing nor denied, on every system.
  const auto dir = ReadWholeFile("/");
  ASSERT_FALSE(dir.ok());
  const std::optional<int> dirCode = SystemCode(dir.error());
  ASSERT_TRUE(dirCode.has_value());
  // The text begins with "read", not "open", which shows that the folder got past both the open
  // and the check for special files and failed only on the first read.
  EXPECT_EQ(dir.error().Text(), "read /: " + SystemMessage(*dirCode));
  EXPECT_FALSE(IsNotExist(dir.error()) || IsPermission(dir.error()));
}

// A pipe, socket or device is no file to read: refused at once, before anything is read,
// so that a FIFO without a writer cannot hold the caller for ever and a device that never
// ends is not read up to the limit.
TEST(FileErrors, ReadWholeFileRefusesWhatIsNoRegularFile) {
  const common::test_support::ScratchDir dir("read-whole-special");
  struct Case {
    std::string path;
    FileKind kind;
  };
  std::vector<Case> cases;
#ifdef _WIN32
  cases.push_back({R"(\\.\NUL)", FileKind::kDevice});
#else
  const std::string fifo = (dir.Root() / "cfg.fifo").string();
  ASSERT_TRUE(test_support::MakeFifo(fifo));
  cases.push_back({fifo, FileKind::kPipe});
  cases.push_back({"/dev/null", FileKind::kDevice});
  cases.push_back({"/dev/zero", FileKind::kDevice});
#endif
  for (const Case& c : cases) {
    // Run on another thread so that a blocked open shows up as a timeout instead of hanging the
    // test. The limit of 4096 bytes keeps /dev/zero finite should the kind check ever go; the
    // error would then speak of length and fail the comparison below.
    auto reading = std::async(std::launch::async, [&] { return ReadWholeFile(c.path, 4096); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
#ifndef _WIN32
      // A writer that comes and goes lets the waiting open return, so the test ends.
      if (FILE* writer = std::fopen(c.path.c_str(), "w")) std::fclose(writer);
#endif
      // The task must have ended before the loop moves on, as it refers to c; the future's
      // destructor would wait for it anyway.
      reading.wait();
      ADD_FAILURE() << c.path << ": still waiting after 10 s";
      continue;
    }
    const common::Result<std::string> got = reading.get();
    // Catches a pipe or /dev/null that was read after all: either could report its end at once and
    // pass for an empty file.
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error().Text(),
              "read " + c.path + ": is a " + std::string(KindName(c.kind)) + ", not a regular file");
    // The refusal carries no system code, so a caller that treats missing files as normal does not
    // mistake a pipe or device for one.
    EXPECT_FALSE(IsNotExist(got.error()) || IsPermission(got.error())) << c.path;
  }
}

}  // namespace
}  // namespace platform
