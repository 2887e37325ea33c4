#include <windows.h>

#include <span>
#include <thread>

#include "platform/discard.h"
#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/random.h"
#include "platform/wide.h"

namespace platform {

namespace {

std::uint32_t Answer(BOOL ok) { return ok ? 0 : static_cast<std::uint32_t>(GetLastError()); }

std::string AsideName(const std::string& path) {
  const auto [folder, base] = path::Split(path, path::kHostStyle);
  std::uint64_t unique = 0;
  if (!CryptoRandom(std::as_writable_bytes(std::span(&unique, 1))).ok()) {
    // Unique enough within one folder: a name that is taken is drawn again.
    unique = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 40);
  }
  return std::string(folder) + DiscardedName(base, unique);
}

// The system's own calls; creating is left to the caller, which keeps the file.
discard::Calls SystemCalls() {
  return discard::Calls{
      .rename =
          [](const std::string& from, const std::string& to) {
            return Answer(MoveFileExW(WidenPath(from).c_str(), WidenPath(to).c_str(), 0));
          },
      .remove = [](const std::string& path) { return Answer(DeleteFileW(WidenPath(path).c_str())); },
      .create = nullptr,
      .asideName = AsideName,
      .now = [] { return std::chrono::steady_clock::now(); },
      .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

}  // namespace

common::Status DiscardFile(const std::string& path) { return discard::RemoveHeld(path, SystemCalls(), kHoldPatience); }

common::Result<File> CreateReplacing(const std::string& path) {
  std::optional<File> made;
  std::optional<common::Error> lastError;
  discard::Calls calls = SystemCalls();
  calls.create = [&](const std::string& p) -> std::uint32_t {
    auto file = File::Open(p, Access::kCreate);
    if (file) {
      made.emplace(std::move(*file));
      return 0;
    }
    lastError = file.error();
    return static_cast<std::uint32_t>(SystemCode(file.error()).value_or(ERROR_GEN_FAILURE));
  };
  const common::Status created = discard::CreateHeld(path, calls, kHoldPatience);
  if (created.ok()) return std::move(*made);
  // The create's own error keeps the system's text as File::Open gave it.
  created.IgnoreError("the last create's error stands for it");
  return common::Fail(*lastError);
}

std::vector<std::string> ClearDiscarded(const std::string& path) {
  const auto [folder, base] = path::Split(path, path::kHostStyle);
  std::vector<std::string> cleared;
  const auto entries = ListFolder(folder.empty() ? std::string(".") : std::string(folder));
  if (!entries) return cleared;
  for (const FolderEntry& entry : *entries) {
    if (entry.folder || !IsDiscardedName(base, entry.name)) continue;
    const std::string found = std::string(folder) + entry.name;
    if (DeleteFileW(WidenPath(found).c_str())) cleared.push_back(found);
  }
  return cleared;
}

}  // namespace platform
