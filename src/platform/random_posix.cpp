#include <sys/random.h>

#include <cerrno>

#include "platform/file_errors.h"
#include "platform/random.h"

namespace platform {

common::Status CryptoRandom(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewSystemError("getrandom", errno);
    }
    done += static_cast<size_t>(n);
  }
  return common::Ok();
}

}  // namespace platform
