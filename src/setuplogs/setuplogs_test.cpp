#include "setuplogs/setuplogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/runtime/logger/logger.h"
#include "common/test_support/memory_folders.h"
#include "common/test_support/process_log.h"
#include "common/test_support/scoped_override.h"
#include "common/test_support/test_dir.h"
#include "common/test_support/utf8_path.h"

namespace setuplogs {
namespace {

namespace fs = std::filesystem;
namespace ts = common::test_support;

// Captures the process logger's records and sets the transaction ID while alive.
class CapturedLog {
 public:
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(captured_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::ostringstream captured_;
  const ts::CaptureProcessLog capture_{captured_};
  const ts::ScopedOverride<std::string> txn_{common::runtime::logger::currentTransactionID, "txn-42"};
};

// The folders beside the root by Windows rules, on every host: the root's last element
// goes, whichever separators the root was written with.
TEST(SetupLogsTest, WindowsRootsOnAnyHost) {
  const ts::MemoryFolders tree(
      platform::path::Style::kWindows,
      {R"(C:\Program Files (x86)\SetupLogs\b.log)", R"(C:\Program Files (x86)\SetupLogs\a.txt)",
       R"(C:\Program Files (x86)\SetupLogs\noext)", R"(C:\Program Files (x86)\KessaSetupLogs\k.log)",
       R"(C:\Program Files (x86)\Orvandelium\SetupLogs\inside.log)"});
  const std::vector<std::string> want = {R"(C:\Program Files (x86)\SetupLogs\a.txt)",
                                         R"(C:\Program Files (x86)\SetupLogs\b.log)",
                                         R"(C:\Program Files (x86)\KessaSetupLogs\k.log)"};
  for (const std::string root : {R"(C:\Program Files (x86)\Orvandelium\)", "C:/Program Files (x86)/Orvandelium/"}) {
    const CapturedLog log;
    EXPECT_EQ(SetupLogs(root, platform::path::Style::kWindows, tree), want) << root;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << root;
    EXPECT_TRUE(lines[0].ends_with("ERROR  SetupLogs Failed to read logs from directory OrvandeliumSetupLogs file []"))
        << lines[0];
  }
}

TEST(SetupLogsTest, ListsEachFolderInOrderAndLogsTheEmptyOnes) {
  const fs::path tmp = common::test_support::TestDir("setuplogs");
  for (const char* f : {"OrvandeliumSetupLogs/b.log", "OrvandeliumSetupLogs/a.txt",
                        "OrvandeliumSetupLogs/\u8a2d\u5b9a.log", "SetupLogs/noext", "Orvandelium/x.log"}) {
    const fs::path p = tmp / ts::PathOf(f);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << f;
  }
  std::vector<std::string> got;
  std::vector<std::string> lines;
  {
    const CapturedLog log;
    got = SetupLogs(ts::Utf8(tmp / "Orvandelium") + "/");
    lines = log.Lines();
  }
  fs::remove_all(tmp);

  // Matches come out in the host's form.
  EXPECT_EQ(got, (std::vector<std::string>{ts::HostForm(tmp / "OrvandeliumSetupLogs/a.txt"),
                                           ts::HostForm(tmp / "OrvandeliumSetupLogs/b.log"),
                                           ts::HostForm(tmp / ts::PathOf("OrvandeliumSetupLogs/\u8a2d\u5b9a.log"))}));
  // SetupLogs holds only a name without a dot, KessaSetupLogs is missing.
  ASSERT_EQ(lines.size(), 2u);
  const std::string want[] = {
      "ERROR  SetupLogs Failed to read logs from directory SetupLogs file []",
      "ERROR  SetupLogs Failed to read logs from directory KessaSetupLogs file []",
  };
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(lines[i].find(" txn-42 "), std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(want[i])) << lines[i];
  }
}

}  // namespace
}  // namespace setuplogs
