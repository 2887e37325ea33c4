// The one error value of the program.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace common {

// A formatting verb as the placeholder formatter hands it on: "%s" is {'s', false},
// "%+v" is {'v', true}.
struct Spec {
  char verb = 'v';
  bool plus = false;
};

// The detailed side of an error that prints more than its text in "%v" and "%+v"
// (a coded exception with its stack and inner error).
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
  // Appends this error in the form the verb and flag ask for.
  virtual void Format(std::string& out, Spec spec) const = 0;
};

// A copyable error value: the text the agent sees in "detail" and the log shows for
// "%s", plus an optional detail for the detailed forms. Cheap to copy; the detail is
// shared, never copied.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, std::shared_ptr<const ErrorDetail> detail)
      : text_(std::move(text)), detail_(std::move(detail)) {}

  // The error text, exactly as shown to the agent or in the log.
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

// Result of a fallible operation with a value. A result that nobody looks at is a
// compile error: an error can only be dropped on purpose, with a cast to void.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  using Base::operator=;
  Result(Base base) : Base(std::move(base)) {}  // NOLINT(google-explicit-constructor)
};

// Result of a fallible operation without a value: empty on success. Like Result, it
// must be looked at.
class [[nodiscard]] Status : public std::optional<Error> {
 public:
  using Base = std::optional<Error>;
  using Base::Base;
  using Base::operator=;
  Status(Base base) : Base(std::move(base)) {}  // NOLINT(google-explicit-constructor)

  friend bool operator==(const Status& a, const Status& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

// The one spelling for passing an error up from a function that returns Result<T>
// (a function that returns Status returns the error itself).
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace common
