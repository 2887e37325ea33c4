#include "platform/stack.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {
namespace {

#ifdef _WIN32
int writable_data = 1;
const char* const kReadOnlyData = "data";

// The embedded symbol table has no sizes: only the bounds of the program's code keep
// an address outside it from taking the name of the last function before it.
TEST(StackTest, AddressesOutsideTheProgramsCodeAreUnknown) {
  const auto system_function =
      reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
  ASSERT_NE(system_function, 0u);
  // ResolveFrame looks one byte before a return address.
  const uintptr_t addresses[] = {
      reinterpret_cast<uintptr_t>(&writable_data) + 1,
      reinterpret_cast<uintptr_t>(kReadOnlyData) + 1,
      system_function + 1,
  };
  for (const uintptr_t address : addresses) {
    const Frame frame = ResolveFrame(address);
    EXPECT_FALSE(frame.known) << std::hex << address << " " << frame.function;
  }
}
#endif

}  // namespace
}  // namespace platform
