// The configuration reader on arbitrary file contents.
#include <string>

#include "config/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto cfg = config::DecodeConfig(fuzz::Text(data, size));
  // A configuration that loads always has its record.
  fuzz::Require(!cfg || *cfg != nullptr);
  return 0;
}
