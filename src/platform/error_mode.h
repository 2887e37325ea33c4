// How the process meets a drive without its medium.
#pragma once

namespace platform {

// Makes the system answer a file access on a drive without its disk (an empty card
// reader or DVD drive named in a path, or met while a DLL is searched for) with an
// error to the caller instead of a message box that nobody at the agent's service sees
// and that would hold the plugin until someone clicks it. The error mode already set
// (inherited from the agent) is kept. Call it first in main; on Windows it also runs
// before any constructor. Does nothing on POSIX.
void FailCriticalErrors();

}  // namespace platform
