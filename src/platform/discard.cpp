#include "platform/discard.h"

#include <algorithm>

#include "platform/file_errors.h"

namespace platform {

namespace {

constexpr std::string_view kDiscardedSuffix = ".discarded";
constexpr size_t kUniqueDigits = 16;

}  // namespace

std::string DiscardedName(std::string_view base, std::uint64_t unique) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string name(base);
  name += '.';
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(unique >> shift) & 0xf];
  name += kDiscardedSuffix;
  return name;
}

bool IsDiscardedName(std::string_view base, std::string_view name) {
  if (name.size() != base.size() + 1 + kUniqueDigits + kDiscardedSuffix.size()) return false;
  if (!name.starts_with(base) || name[base.size()] != '.' || !name.ends_with(kDiscardedSuffix)) return false;
  const std::string_view digits = name.substr(base.size() + 1, kUniqueDigits);
  return std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace discard {

namespace {

// Windows system error codes the steps tell apart.
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kFileExists = 80;
constexpr std::uint32_t kAlreadyExists = 183;

constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLongestPause{200};

// Another program has the file open in a way that excludes this call.
bool isHeld(std::uint32_t code) { return code == kSharingViolation || code == kLockViolation; }
bool isGone(std::uint32_t code) { return code == kFileNotFound || code == kPathNotFound; }
// The unique name met a file of that name; another one is drawn.
bool isNameTaken(std::uint32_t code) { return code == kFileExists || code == kAlreadyExists; }

// Pauses between tries, each twice the last up to kLongestPause, until the patience
// given at the start is spent.
class Pauses {
 public:
  Pauses(const Calls& calls, std::chrono::milliseconds patience) : calls_(calls), end_(calls.now() + patience) {}

  // Pauses and says true, or says false when the patience is spent.
  bool Next() {
    const auto now = calls_.now();
    if (now >= end_) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - now);
    calls_.sleep(std::min(next_, left));
    next_ = std::min(next_ * 2, kLongestPause);
    return true;
  }

 private:
  const Calls& calls_;
  const std::chrono::steady_clock::time_point end_;
  std::chrono::milliseconds next_ = kFirstPause;
};

// The outcome of a call's answer: success for 0, else the op's error on path.
common::Status outcome(std::string_view op, const std::string& path, std::uint32_t code) {
  if (code == 0) return common::Ok();
  return NewPathError(op, path, static_cast<int>(code));
}

}  // namespace

common::Status RemoveHeld(const std::string& path, const Calls& calls, std::chrono::milliseconds patience) {
  Pauses pauses(calls, patience);
  for (;;) {
    const std::string aside = calls.asideName(path);
    const std::uint32_t renamed = calls.rename(path, aside);
    if (renamed == 0) {
      // The name is free now. A holder that shares delete access only delays the file's
      // end; one that opened the new name without sharing it is waited for.
      std::uint32_t removed = calls.remove(aside);
      while (isHeld(removed) && pauses.Next()) removed = calls.remove(aside);
      return outcome("remove", aside, removed);
    }
    if ((isHeld(renamed) || isNameTaken(renamed)) && pauses.Next()) continue;
    // Refused for another reason, or held past the patience: the plain delete tells why.
    return outcome("remove", path, calls.remove(path));
  }
}

common::Status CreateHeld(const std::string& path, const Calls& calls, std::chrono::milliseconds patience) {
  const auto blocked = [](std::uint32_t code) { return isHeld(code) || code == kAccessDenied; };
  std::uint32_t created = calls.create(path);
  Pauses pauses(calls, patience);
  while (blocked(created)) {
    const std::string aside = calls.asideName(path);
    const std::uint32_t renamed = calls.rename(path, aside);
    if (renamed == 0) {
      // What cannot be deleted now is left for ClearDiscarded.
      (void)calls.remove(aside);
      created = calls.create(path);
      if (!blocked(created)) break;
    } else if (isGone(renamed)) {
      // Nothing there to move: the refusal is the folder's, or the file went meanwhile.
      created = calls.create(path);
      break;
    } else if (!isHeld(renamed) && !isNameTaken(renamed) && renamed != kAccessDenied) {
      break;
    }
    if (!pauses.Next()) break;
    created = calls.create(path);
  }
  return outcome("open", path, created);
}

}  // namespace discard

}  // namespace platform
