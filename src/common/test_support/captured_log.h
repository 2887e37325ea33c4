// Captures the process logger's records for one test and sets the transaction ID while
// alive; both are put back afterwards.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/logger/logger.h"
#include "common/test_support/process_log.h"
#include "common/test_support/scoped_override.h"

namespace common::test_support {

class CapturedLog {
 public:
  CapturedLog() : capture_(captured_), txn_(common::runtime::logger::currentTransactionID, "txn-42") {}

  // The whole records, one line each.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(captured_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // What the records at that level ("ERROR", "INFO") say after their level label:
  // "File Error Source file ... left out: ...".
  std::vector<std::string> Messages(std::string_view level) const {
    std::vector<std::string> out;
    const std::string label = std::string(level) + std::string(6 - level.size(), ' ') + " ";
    for (const std::string& line : Lines()) {
      const size_t at = line.find(label);
      if (at != std::string::npos) out.push_back(line.substr(at + label.size()));
    }
    return out;
  }

 private:
  std::ostringstream captured_;  // before capture_, which writes into it
  CaptureProcessLog capture_;
  ScopedOverride<std::string> txn_;
};

}  // namespace common::test_support
