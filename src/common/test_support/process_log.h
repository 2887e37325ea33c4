// The process logger of the test binary. It is registered before the first test with
// destination DISCARD and the real host name, so that no test creates it by accident
// (which would write a log file beside the test binary, or keep a host name that some
// test stubbed). A test that reads what the code under test logs captures it for its
// own scope.
#pragma once

#include <ostream>

namespace common::test_support {

// Sends the process logger's records to `out` until the scope ends; then they are
// dropped again.
class [[nodiscard]] CaptureProcessLog {
 public:
  explicit CaptureProcessLog(std::ostream& out);
  CaptureProcessLog(const CaptureProcessLog&) = delete;
  CaptureProcessLog& operator=(const CaptureProcessLog&) = delete;
  ~CaptureProcessLog();
};

}  // namespace common::test_support
