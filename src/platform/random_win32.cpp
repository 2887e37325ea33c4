#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "platform/random.h"

namespace platform {

common::Status CryptoRandom(std::span<std::byte> out) {
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return common::Error("BCryptGenRandom failed with status " + std::to_string(status));
  return common::Ok();
}

}  // namespace platform
