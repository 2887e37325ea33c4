// The one error value of the program.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace common {

// A formatting verb as the placeholder formatter hands it on: "%s" is {'s', false},
// "%+v" is {'v', true}.
struct Spec {
  char verb = 'v';
  bool plus = false;
};

// The detailed side of an error that prints more than its text (a coded exception:
// "%s" is its code and a line feed, "%v" and "%+v" add its inner error and stack).
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
  // Appends this error in the form the verb and flag ask for.
  virtual void Format(std::string& out, Spec spec) const = 0;
};

// A copyable error value: the text the agent sees in "detail" (and the log shows for
// "%s" when there is no detail), plus an optional detail for the other forms. Cheap to
// copy; the detail is shared, never copied.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, std::shared_ptr<const ErrorDetail> detail)
      : text_(std::move(text)), detail_(std::move(detail)) {}

  // The error text, exactly as shown to the agent.
  const std::string& Text() const { return text_; }
  // The detailed form behind the text, or null for a plain error.
  const ErrorDetail* Detail() const { return detail_.get(); }
  const std::shared_ptr<const ErrorDetail>& SharedDetail() const { return detail_; }

  // Appends the error for a verb: a plain error prints its text for "s" and "v";
  // an error with a detail prints what the detail writes.
  void Format(std::string& out, Spec spec) const {
    if (detail_) {
      detail_->Format(out, spec);
      return;
    }
    out += text_;
  }

  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::shared_ptr<const ErrorDetail> detail_;
};

// Result of a fallible operation with a value: the value, or the error that stopped it.
// A result that nobody looks at is a compile error; an error is dropped only with
// IgnoreError or ValueOr, which say why it does not matter. Converts to true when it
// holds the value, as "if (!got) return got.error();" reads.
template <typename T>
class [[nodiscard]] Result {
 public:
  template <typename U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
           std::is_constructible_v<T, U&&>) explicit(!std::is_convertible_v<U&&, T>)
      Result(U&& value)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place, std::forward<U>(value)) {}
  Result(std::unexpected<Error> failed) : state_(std::move(failed)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.has_value(); }
  explicit operator bool() const { return ok(); }

  // The value; only for a result that is ok().
  T& value() & { return *state_; }
  const T& value() const& { return *state_; }
  T&& value() && { return *std::move(state_); }
  T& operator*() & { return *state_; }
  const T& operator*() const& { return *state_; }
  T&& operator*() && { return *std::move(state_); }
  T* operator->() { return &*state_; }
  const T* operator->() const { return &*state_; }

  // The error; only for a result that is not ok().
  const Error& error() const { return state_.error(); }

  // Drops the error on purpose: why names the reason it does not matter.
  void IgnoreError(std::string_view why) const { (void)why; }
  // The value, or fallback when the operation failed for a reason why says does not
  // matter.
  T ValueOr(T fallback, std::string_view why) const& {
    IgnoreError(why);
    return ok() ? *state_ : std::move(fallback);
  }
  T ValueOr(T fallback, std::string_view why) && {
    IgnoreError(why);
    return ok() ? *std::move(state_) : std::move(fallback);
  }

 private:
  std::expected<T, Error> state_;
};

// Result of a fallible operation without a value: success (Ok()) or its error. Like
// Result, it must be looked at; an error is dropped only with IgnoreError. It has no
// conversion to bool: "true" would mean success for a Result and failure for the
// optional error a Status used to be, so callers say which they mean with ok(). A Status
// made without an error is a success, for members that a later step fills; a function
// says "return common::Ok();".
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error err) : error_(std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_.has_value(); }
  // The error; only for a status that is not ok().
  const Error& error() const { return *error_; }

  // Drops the error on purpose: why names the reason it does not matter.
  void IgnoreError(std::string_view why) const { (void)why; }

  friend bool operator==(const Status& a, const Status& b) { return a.error_ == b.error_; }

 private:
  std::optional<Error> error_;
};

// The success of an operation that returns Status.
inline Status Ok() { return Status(); }

// The one spelling for passing an error up from a function that returns Result<T>
// (a function that returns Status returns the error itself).
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace common
