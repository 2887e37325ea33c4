#include "setuplogs/setuplogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/runtime/logger/logger.h"
#include "common/test_support/test_dir.h"
#include "web/transaction.h"

namespace setuplogs {
namespace {

namespace fs = std::filesystem;

TEST(SetupLogsTest, ListsEachFolderInOrderAndLogsTheEmptyOnes) {
  const fs::path tmp = common::test_support::TestDir("setuplogs");
  for (const char* f : {"OrvandeliumSetupLogs/b.log", "OrvandeliumSetupLogs/a.txt", "SetupLogs/noext",
                        "Orvandelium/x.log"}) {
    fs::create_directories((tmp / f).parent_path());
    std::ofstream(tmp / f) << f;
  }
  std::ostringstream captured;
  auto& log = common::runtime::logger::Get();
  log.SetWriter(captured);
  const std::string savedTxn = web::currentTransactionID;
  web::currentTransactionID = "txn-42";

  const auto got = SetupLogs((tmp / "Orvandelium").string() + "/");

  web::currentTransactionID = savedTxn;
  log.SetWriter(std::cerr);
  fs::remove_all(tmp);

  EXPECT_EQ(got, (std::vector<std::string>{(tmp / "OrvandeliumSetupLogs/a.txt").string(),
                                           (tmp / "OrvandeliumSetupLogs/b.log").string()}));
  // SetupLogs holds only a name without a dot, KessaSetupLogs is missing.
  std::vector<std::string> lines;
  std::istringstream in(captured.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << captured.str();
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
