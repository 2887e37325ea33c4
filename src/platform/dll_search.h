// Where the process takes the system DLLs it loads after start-up from.
#pragma once

namespace platform {

// Makes every later load of a DLL by name search the system folder only, never the
// program's folder or the working directory, where anyone who may write there could
// plant a DLL that would run with the agent's rights. Call it first in main. Where
// Windows lacks the call for that (Windows 7 without KB2533623) only the working
// directory leaves the search; the program's own delay-loaded DLLs come from the
// system folder by their full path on every Windows. Does nothing on POSIX.
void RestrictDllSearch();

}  // namespace platform
