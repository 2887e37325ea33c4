// Removing and replacing a file that another program may hold open for a moment. On a
// Windows server an antivirus, the search indexer or a backup agent opens each new file
// the moment it is closed; a plain delete then fails or leaves the name taken, and a
// plain create of the same name fails. On POSIX nobody holds a file that way: these are
// the plain calls there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace platform {

// How long a file held by another program is waited for before its removal or its
// replacement gives up.
inline constexpr std::chrono::milliseconds kHoldPatience{2000};

// Removes the file at path so that its name is free at once. On Windows it is first
// renamed to a unique name beside it (a rename succeeds where a holder shares delete
// access, which only marks a delete pending), then deleted; a sharing violation is
// tried again for up to kHoldPatience. Fails with the "remove" error of path, or of the
// new name when only its deletion failed: the file then stays there for ClearDiscarded.
common::Status DiscardFile(const std::string& path);

// Creates the file at path for writing, or empties it, as File::Open with
// Access::kCreate does. On Windows an existing file that cannot be emptied because
// another program holds it is moved aside to a unique name and discarded, tried again
// for up to kHoldPatience. Fails with the "open" error of the last try.
common::Result<File> CreateReplacing(const std::string& path);

// Deletes the files that DiscardFile or CreateReplacing left beside path under their
// unique names (names only they make) and returns the paths of those it deleted; one
// still held stays for a later call. Nothing on POSIX.
std::vector<std::string> ClearDiscarded(const std::string& path);

// The unique name a file called base is moved to: base, ".", 16 lower-case hexadecimal
// digits, ".discarded".
std::string DiscardedName(std::string_view base, std::uint64_t unique);
// Whether name is one that DiscardedName makes of base.
bool IsDiscardedName(std::string_view base, std::string_view name);

// The steps of removing and replacing a held file, as a function of what the system's
// calls answer, so that every sequence of answers can be tried on any host. The calls
// answer with Windows error codes, 0 for success.
namespace discard {

struct Calls {
  // Renames without replacing anything (MoveFileExW with no flags).
  std::function<std::uint32_t(const std::string& from, const std::string& to)> rename;
  // Deletes a file (DeleteFileW).
  std::function<std::uint32_t(const std::string& path)> remove;
  // Creates or empties a file for writing (CreateFileW, CREATE_ALWAYS) and keeps it.
  std::function<std::uint32_t(const std::string& path)> create;
  // A unique name beside path for the file there.
  std::function<std::string(const std::string& path)> asideName;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Removes path: rename aside, then delete the new name; waits out sharing violations
// for up to patience; where the rename is refused otherwise, deletes path as it is.
// Fails with the "remove" error (NewPathError) of the name that could not be deleted
// and the code of its last try.
common::Status RemoveHeld(const std::string& path, const Calls& calls, std::chrono::milliseconds patience);

// Creates path; where a holder stands in the way (sharing or lock violation, or access
// denied as for a file whose delete is pending), moves the old file aside and discards
// it, and waits for up to patience. Fails with the "open" error of path and the code of
// the last create.
common::Status CreateHeld(const std::string& path, const Calls& calls, std::chrono::milliseconds patience);

}  // namespace discard

}  // namespace platform
