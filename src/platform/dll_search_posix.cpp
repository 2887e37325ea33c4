#include "platform/dll_search.h"

namespace platform {

// The dynamic loader searches no program folder unless the program asks for it.
void RestrictDllSearch() {}

}  // namespace platform
