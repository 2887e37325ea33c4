// Function names as stack frames print them.
#pragma once

#include <string>

namespace platform {

// The qualified name of the function behind a linker symbol, without its parameter
// list: "common::json::ReadString" for "_ZN6common4json10ReadStringENS0_6TargetE".
// Symbol versions ("@@GLIBC_2.34"), call-convention suffixes ("@16") and compiler
// suffixes (" [clone .cold]") are dropped; a name that is not mangled is kept as it is.
std::string FunctionName(const char* symbol);

}  // namespace platform
