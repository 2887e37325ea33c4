/*
 * Answers what the process was called, where it was started from and which host it runs on. Name
 * and folder are both cut from one argument string, each kept in a function static after its first
 * use. The host name comes through a replaceable lookup and is shared by all callers under a
 * mutex.
 */
#include "common/runtime/util/util.h"

#include <mutex>

#include "platform/hostname.h"
#include "platform/path_rules.h"
#include "platform/process_args.h"

namespace common::runtime::util {

namespace {

const std::string& InvocationArgument() {
  static const std::string argument = platform::ProgramArgument().value_or(std::string(kProgramName));
  return argument;
}

std::mutex hostnameMutex;
std::optional<std::string> cachedHostname;

}  // namespace

std::function<std::optional<std::string>()> lookupHostname = platform::HostName;

const std::string& ProcessName() {
  static const std::string name = platform::path::Base(InvocationArgument(), platform::path::kHostStyle);
  return name;
}

const std::string& InvocationPath() {
  static const std::string folder = platform::path::Dir(InvocationArgument(), platform::path::kHostStyle);
  return folder;
}

std::string Hostname(std::string_view fallback) {
  const std::lock_guard lock(hostnameMutex);
  if (cachedHostname) return *cachedHostname;
  // The lookup runs with the lock held, so a replacement must not call Hostname or ForgetHostname:
  // the mutex is not recursive.
  auto found = lookupHostname();
  if (!found) return std::string(fallback);
  cachedHostname = std::move(found);
  return *cachedHostname;
}

void ForgetHostname() {
  const std::lock_guard lock(hostnameMutex);
  cachedHostname.reset();
}

}  // namespace common::runtime::util
