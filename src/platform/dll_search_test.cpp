#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#if defined(_WIN32) && defined(VELO_STACK_PROTECTOR)
extern "C" void* __stack_chk_guard;
#endif

namespace {

#if defined(_WIN32) && defined(VELO_STACK_PROTECTOR)
// The guard the runtime falls back to where no random number was to be had: 0 with a
// line feed and 0xff in its two top bytes, the same in every process.
std::uintptr_t TerminatorGuard() {
  unsigned char bytes[sizeof(std::uintptr_t)] = {};
  bytes[sizeof bytes - 1] = 0xff;
  bytes[sizeof bytes - 2] = '\n';
  std::uintptr_t guard = 0;
  std::memcpy(&guard, bytes, sizeof guard);
  return guard;
}
#endif

TEST(StartUp, StackGuardIsSeededWithARandomNumber) {
#if defined(_WIN32) && defined(VELO_STACK_PROTECTOR)
  const auto guard = reinterpret_cast<std::uintptr_t>(__stack_chk_guard);
  EXPECT_NE(guard, 0u);
  EXPECT_NE(guard, TerminatorGuard()) << "the runtime's fixed guard: no random number was had";
#else
  GTEST_SKIP() << "the Windows programs seed the runtime's stack guard; elsewhere the C library does";
#endif
}

}  // namespace
