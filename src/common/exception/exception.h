// Coded exceptions: errors whose whole text is a fixed code, that may wrap the error
// that caused them, and that remember the call stack where they were made.
//
//   common::Error err = common::exception::New("JSONBlankString", std::nullopt);
//   err.Text();                          // "JSONBlankString"
//   common::format::Format("%s", err);   // "JSONBlankString\n"
//   common::format::Format("%v", err);   // code, the frame of New's caller, inner error
//   common::format::Format("%+v", err);  // code, every captured frame, inner error in "%+v"
//   if (const auto* ex = common::exception::AsException(err)) ex->GetErrorCode();
//
// Addresses are captured when the exception is made; names, files and lines are looked
// up only when it is printed in the "%v" or "%+v" forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace common::exception {

// The most frames a stack keeps; deeper callers are dropped without notice.
inline constexpr size_t kMaxFrames = 32;

// Return addresses, innermost call first: the first is in the function that made the
// exception.
class stack {
 public:
  stack() = default;
  explicit stack(std::vector<uintptr_t> pcs) : pcs_(std::move(pcs)) {}

  const std::vector<uintptr_t>& Addresses() const { return pcs_; }
  // Verb "v": the first frame, or every frame with "+". Any other verb writes nothing.
  void Format(std::string& out, Spec spec) const;

 private:
  std::vector<uintptr_t> pcs_;
};

// One frame as two lines: tab tab function, line feed, tab file:line, line feed. An
// address in no known function prints as "unknown", then "unknown:0".
void formatStack(std::string& out, uintptr_t pc);

// The call stack of the function that calls callers(), that function first; the
// capture machinery is left out.
[[gnu::noinline]] stack callers();

// Extra values of an exception; nothing in the program fills them.
using Data = std::map<std::string, std::string>;

// The view of a coded exception.
class Exception : public ErrorDetail {
 public:
  // The error text: the code alone.
  virtual std::string Error() const = 0;
  virtual const std::optional<Data>& GetData() const = 0;
  virtual const std::string& GetErrorCode() const = 0;
  virtual const std::optional<common::Error>& GetInnerError() const = 0;
};

// The one implementation: code, inner error, stack, data; never changed once made.
class exceptionImpl final : public Exception {
 public:
  exceptionImpl(std::string errorCode, std::optional<common::Error> inner, stack callers, std::optional<Data> data)
      : errorCode_(std::move(errorCode)),
        inner_(std::move(inner)),
        callers_(std::move(callers)),
        data_(std::move(data)) {}

  std::string Error() const override { return errorCode_; }
  const std::optional<Data>& GetData() const override { return data_; }
  const std::string& GetErrorCode() const override { return errorCode_; }
  const std::optional<common::Error>& GetInnerError() const override { return inner_; }
  const stack& Callers() const { return callers_; }

  // "s": the code and a line feed. "v": the code and a line feed, the data block when
  // there is data, the stack (all frames with "+"), the inner error and a line feed.
  // Any other verb writes nothing.
  void Format(std::string& out, Spec spec) const override;

 private:
  std::string errorCode_;
  std::optional<common::Error> inner_;
  stack callers_;
  std::optional<Data> data_;
};

// Makes a coded exception with the stack of the caller of New. Neither argument is
// checked.
[[gnu::noinline]] common::Error New(std::string code, std::optional<common::Error> inner);

// The coded exception behind an error, or null when the error is not one.
const Exception* AsException(const common::Error& err);

}  // namespace common::exception
