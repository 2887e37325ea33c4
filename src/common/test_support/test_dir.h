// Scratch folders for unit tests that need real files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace common::test_support {

// A path under the system's temp folder named after prefix, this process and the running
// test, so parallel test processes and tests never share one. Whatever an earlier,
// interrupted run left there is removed; the folder itself is not created.
inline std::filesystem::path TestDir(std::string_view prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "none"));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return dir;
}

}  // namespace common::test_support
