// A pipe in the place of one of the process's standard streams, for tests of what a
// writer does when its reader has gone.
#pragma once

#include <string>

namespace platform::test_support {

// For its scope, the descriptor fd (1 or 2) writes into a new pipe whose read end the
// test holds; the descriptor it had before is put back at the end of the scope.
class [[nodiscard]] StreamPipe {
 public:
  explicit StreamPipe(int fd);
  StreamPipe(const StreamPipe&) = delete;
  StreamPipe& operator=(const StreamPipe&) = delete;
  ~StreamPipe();

  // Whether the pipe was made and put in place.
  bool ok() const { return reader_ >= 0 && saved_ >= 0; }
  // Closes the read end: from then on every write to fd fails as a broken pipe.
  void CloseReader();
  // What has arrived and not been taken yet, without waiting for more.
  std::string Take();

 private:
  int fd_;
  int saved_ = -1;
  int reader_ = -1;
};

}  // namespace platform::test_support
