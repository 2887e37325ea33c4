// Replaces a process-wide value (a replaceable collaborator, the clock, the transaction
// ID) for one scope and puts the old value back when the scope ends, however it ends,
// so that no test leaves its stand-ins to the next.
//
//   const ScopedOverride wd(web::getWorkingDir, [] { return std::string("/x"); });
#pragma once

#include <utility>

namespace common::test_support {

template <typename T>
class [[nodiscard]] ScopedOverride {
 public:
  template <typename U>
  ScopedOverride(T& target, U&& value) : target_(target), saved_(std::exchange(target, T(std::forward<U>(value)))) {}
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;
  ~ScopedOverride() { target_ = std::move(saved_); }

  // The value that was in place before, and will be again.
  const T& Saved() const { return saved_; }

 private:
  T& target_;
  T saved_;
};

template <typename T, typename U>
ScopedOverride(T&, U&&) -> ScopedOverride<T>;

}  // namespace common::test_support
