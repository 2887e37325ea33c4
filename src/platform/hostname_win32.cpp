#include "platform/hostname.h"

#include <windows.h>

#include <cstdlib>

#include "platform/wide.h"

namespace platform {

std::optional<std::string> HostName() {
  DWORD size = 0;
  // The first call reports the size needed, its end included.
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size) || size == 0) return std::nullopt;
  name.resize(size);
  return Narrow(name);
}

}  // namespace platform
