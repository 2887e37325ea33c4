#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/test_support/test_dir.h"
#include "platform/file_errors.h"
#include "platform/wide.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  common::test_support::ScratchDir scratch_{"file-lock"};
  const fs::path& root_ = scratch_.Root();
  std::string path_ = Utf8(root_ / "archive.lock");
};

// Each acquisition opens the file anew, so two in one process stand for two runs.
TEST_F(FileLockTest, OneHolderAtATimeAndTheFileStays) {
  auto first = FileLock::TryAcquire(path_);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  ASSERT_TRUE(first->has_value());

  auto second = FileLock::TryAcquire(path_);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_FALSE(second->has_value()) << "a second holder while the first holds the lock";

  first->reset();
  auto third = FileLock::TryAcquire(path_);
  ASSERT_TRUE(third.ok()) << third.error().Text();
  EXPECT_TRUE(third->has_value()) << "the lock was not released with its holder";
  // Removing the file would let a late opener lock a new file beside a holder of the old one.
  EXPECT_TRUE(fs::exists(root_ / "archive.lock"));
}

TEST_F(FileLockTest, MovedLockIsReleasedOnceByItsLastOwner) {
  std::optional<FileLock> kept;
  {
    auto lock = FileLock::Acquire(path_);
    ASSERT_TRUE(lock.ok()) << lock.error().Text();
    kept.emplace(std::move(*lock));
  }
  auto other = FileLock::TryAcquire(path_);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->has_value()) << "the moved-from lock released the lock";
  kept.reset();
  other = FileLock::TryAcquire(path_);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->has_value());
}

TEST_F(FileLockTest, AcquireWaitsForTheHolder) {
  std::optional<FileLock> holder;
  {
    auto lock = FileLock::Acquire(path_);
    ASSERT_TRUE(lock.ok()) << lock.error().Text();
    holder.emplace(std::move(*lock));
  }
  std::atomic<bool> released = false;
  std::atomic<bool> acquiredBeforeRelease = false;
  std::atomic<bool> acquired = false;
  std::thread waiter([&] {
    auto lock = FileLock::Acquire(path_);
    acquiredBeforeRelease = !released;
    acquired = lock.ok();
  });
  // Give the waiter time to block; whatever the timing, it must not get the lock first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  released = true;
  holder.reset();
  waiter.join();
  EXPECT_TRUE(acquired);
  EXPECT_FALSE(acquiredBeforeRelease) << "Acquire returned while another handle held the lock";
}

TEST_F(FileLockTest, FileThatCannotBeMadeFailsWithOpenError) {
  const std::string inside = Utf8(root_ / "missing" / "archive.lock");
  auto lock = FileLock::Acquire(inside);
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(IsNotExist(lock.error())) << lock.error().Text();
  EXPECT_TRUE(lock.error().Text().starts_with("open " + inside + ": ")) << lock.error().Text();
}

#ifndef _WIN32
// The lock goes with its process: a holder killed without any clean-up releases it.
TEST_F(FileLockTest, KilledHolderProcessReleasesTheLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = FileLock::Acquire(path_);
    const char ok = lock.ok() ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  // Whatever fails below, the child does not outlive the test.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  };
  std::optional<Reaper> reaper;
  reaper.emplace(child);
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, '1');

  auto whileHeld = FileLock::TryAcquire(path_);
  ASSERT_TRUE(whileHeld.ok());
  EXPECT_FALSE(whileHeld->has_value()) << "the other process's lock did not exclude this one";

  reaper.reset();
  auto afterKill = FileLock::TryAcquire(path_);
  ASSERT_TRUE(afterKill.ok());
  EXPECT_TRUE(afterKill->has_value()) << "a killed holder kept the lock";
}
#endif

}  // namespace
}  // namespace platform
