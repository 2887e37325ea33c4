/*
 * Asks gethostname for the name and counts an empty one as a failed lookup.
 */
#include "platform/hostname.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::optional<std::string> HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
  return std::string(buf);
}

}  // namespace platform
