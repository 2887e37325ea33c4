// Scratch folders for unit tests that need real files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/wide.h"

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

// A scratch folder of the running test's own (named as TestDir names it), made with its
// parents when the object is and removed with everything in it when the object goes,
// after the owner's rights that a test took away from any file or folder in it are given
// back.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix) : root_(TestDir(prefix)) { std::filesystem::create_directories(root_); }
  ~ScratchDir() {
    GiveBackRights(root_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  // Writes content to the file at the UTF-8 path and gives that path back.
  static std::string Write(const std::string& path, std::string_view content) {
    std::ofstream(platform::FsPath(path), std::ios::binary) << content;
    return path;
  }

 private:
  static void GiveBackRights(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_symlink(ec)) continue;
      if (it->is_directory(ec)) {
        GiveBackRights(it->path());
      } else {
        fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
      }
    }
  }

  std::filesystem::path root_;
};

}  // namespace common::test_support
