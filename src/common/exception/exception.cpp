/*
 * Builds coded errors that carry their call stack, and prints them. New reads its own return
 * address and hands it down to the capture, so the recorded stack begins in New's caller. Printing
 * goes the other way: the exception writes its code and data, lets the stack resolve its
 * addresses, then formats the inner error, which may be another exception with its own block.
 */
#include "common/exception/exception.h"

#include <memory>

#include "base/format/format.h"
#include "platform/stack.h"

namespace common::exception {

namespace {

// Captures from the frame whose return address is given, so that the constructors
// themselves never show.
[[gnu::noinline]] stack captureFrom(uintptr_t first_return) {
  return stack(platform::CaptureStack(first_return, kMaxFrames));
}

// Makes the exception; first_return is the return address into the caller of New.
[[gnu::noinline]] std::shared_ptr<const exceptionImpl> newException(std::string code,
                                                                    std::optional<common::Error> inner,
                                                                    std::optional<Data> data, uintptr_t first_return) {
  stack captured = captureFrom(first_return);
  return std::make_shared<const exceptionImpl>(std::move(code), std::move(inner), std::move(captured), std::move(data));
}

void formatData(std::string& out, const Data& data, Spec spec) {
  out += "map[";
  bool first = true;
  // The map iterates in key order, so the output is stable: b=2 and a=1 print as "map[a:1 b:2]".
  for (const auto& [key, value] : data) {
    if (!first) out += ' ';
    first = false;
    format::FormatValue(out, key, spec);
    out += ':';
    format::FormatValue(out, value, spec);
  }
  out += ']';
}

}  // namespace

void formatStack(std::string& out, uintptr_t pc) {
  const platform::Frame frame = platform::ResolveFrame(pc);
  out += "\t\t";
  out += frame.known ? frame.function : "unknown";
  out += "\n\t";
  // A function can be known without its file, so the two names fall back to "unknown" separately.
  out += frame.known && !frame.file.empty() ? frame.file : "unknown";
  out += ':';
  out += std::to_string(frame.known ? frame.line : 0);
  out += '\n';
}

void stack::Format(std::string& out, Spec spec) const {
  if (spec.verb != 'v' || pcs_.empty()) return;
  formatStack(out, pcs_.front());
  if (!spec.plus) return;
  for (size_t i = 1; i < pcs_.size(); ++i) formatStack(out, pcs_[i]);
}

stack callers() {
  const auto first_return = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  return captureFrom(first_return);
}

void exceptionImpl::Format(std::string& out, Spec spec) const {
  if (spec.verb == 's') {
    out += errorCode_;
    out += '\n';
    return;
  }
  if (spec.verb != 'v') return;
  // Data and inner error are printed with verb "v", and only the plus flag is passed on to them.
  const Spec inner_spec{'v', spec.plus};
  out += errorCode_;
  out += '\n';
  if (data_ && !data_->empty()) {
    out += "\tdata-";
    formatData(out, *data_, inner_spec);
    out += '\n';
  }
  callers_.Format(out, spec);
  if (inner_) {
    format::FormatValue(out, *inner_, inner_spec);
    out += '\n';
  }
}

common::Error New(std::string code, std::optional<common::Error> inner) {
  // This has to be read in New itself; inside a helper the builtin would give an address in New.
  const auto first_return = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  // Copied before code is moved away, because the error text and the exception each need it.
  std::string text = code;
  auto impl = newException(std::move(code), std::move(inner), std::nullopt, first_return);
  return common::Error(std::move(text), std::move(impl));
}

// The cast gives null for a detail of another type as well as for no detail. The pointer does not
// own the exception, so an Error holding it must outlive its use.
const Exception* AsException(const common::Error& err) { return dynamic_cast<const Exception*>(err.Detail()); }

}  // namespace common::exception
